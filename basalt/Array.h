// Growable array: a standard vector that also records the size of one element.
#pragma once

#include <cstdint>
#include <vector>

namespace basalt
{

template <typename T>
class Array
{
public:
    // Bytes of one element. sizeof(T) by default; byte arrays that hold records of another
    // type (the values of a dynamic array property) set it to that record's size.
    uint32_t ElementSize;
    std::vector<T> Elements;

    Array() : ElementSize(sizeof(T)) {}
    explicit Array(uint32_t InElementSize) : ElementSize(InElementSize) {}

    uint32_t Size() const { return static_cast<uint32_t>(Elements.size()); }
    bool IsEmpty() const { return Elements.empty(); }
    uint32_t Capacity() const { return static_cast<uint32_t>(Elements.capacity()); }

    void Reserve(uint32_t Count) { Elements.reserve(Count); }
    void Resize(uint32_t Count) { Elements.resize(Count); }
    void Resize(uint32_t Count, const T& Value) { Elements.resize(Count, Value); }
    void PushBack(const T& Value) { Elements.push_back(Value); }
    void PopBack() { Elements.pop_back(); }
    void Clear() { Elements.clear(); }

    T& operator[](uint32_t Index) { return Elements[Index]; }
    const T& operator[](uint32_t Index) const { return Elements[Index]; }
    T& Back() { return Elements.back(); }
    const T& Back() const { return Elements.back(); }
    T* Data() { return Elements.data(); }
    const T* Data() const { return Elements.data(); }

    typename std::vector<T>::iterator begin() { return Elements.begin(); }
    typename std::vector<T>::iterator end() { return Elements.end(); }
    typename std::vector<T>::const_iterator begin() const { return Elements.begin(); }
    typename std::vector<T>::const_iterator end() const { return Elements.end(); }
};

} // namespace basalt
