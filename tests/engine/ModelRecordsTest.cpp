// Model records decoded straight from the file in memory must be the records, and leave the
// stream where, the stream's own readers give, over many values of every encoding and up to
// the very end of the file.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrel/engine/ULevel.h"
#include "kestrel/engine/UModel.h"
#include "support/PackageBuilder.h"
#include "support/TestSupport.h"

namespace
{

// Compact values of every length, both signs and the edges of each length.
int32_t RandomCompact(std::mt19937& Random)
{
    // The edges sit on either side of 2^6, 2^13, 2^20 and 2^27: the first byte of a compact
    // carries six bits of value and each of the next three carries seven, so 63 takes one byte and
    // 64 takes two.
    static const int32_t Edges[] = {0, 1, 63, 64, 8191, 8192, 1048575, 1048576, 134217727, 134217728, 2147483647};
    int32_t Value = 0;
    switch (Random() % 4)
    {
    case 0: Value = Edges[Random() % (sizeof(Edges) / sizeof(Edges[0]))]; break;
    case 1: Value = static_cast<int32_t>(Random() % 64); break;
    case 2: Value = static_cast<int32_t>(Random() % 100000); break;
    // The mask clears the top bit, so the value is never negative here and the negation below
    // cannot overflow; the lowest result is -2147483647.
    default: Value = static_cast<int32_t>(Random() & 0x7FFFFFFF); break;
    }
    return Random() % 3 == 0 ? -Value : Value;
}

uint32_t RandomWord(std::mt19937& Random)
{
    return static_cast<uint32_t>(Random());
}

void WriteNode(ByteWriter& W, std::mt19937& Random)
{
    // A node takes 43 to 79 bytes: 34 of fixed size plus nine compacts of one to five bytes each.
    for (int i = 0; i < 4; ++i)
        W.U32(RandomWord(Random));
    W.U32(RandomWord(Random)).U32(RandomWord(Random)).U8(static_cast<uint8_t>(Random()));
    for (int i = 0; i < 9; ++i)
        W.Compact(RandomCompact(Random));
    W.U8(static_cast<uint8_t>(Random())).U32(RandomWord(Random)).U32(RandomWord(Random));
}

void WriteVert(ByteWriter& W, std::mt19937& Random)
{
    W.Compact(RandomCompact(Random)).Compact(RandomCompact(Random));
}

void WriteLeaf(ByteWriter& W, std::mt19937& Random)
{
    W.Compact(RandomCompact(Random)).Compact(RandomCompact(Random)).Compact(RandomCompact(Random));
    W.U32(RandomWord(Random)).U32(RandomWord(Random));
}

void WriteBox(ByteWriter& W, std::mt19937& Random)
{
    // Unlike the records with compacts, a box has one fixed size, 25 bytes. Its last byte may be
    // any value, not just 0 or 1.
    for (int i = 0; i < 6; ++i)
        W.U32(RandomWord(Random));
    W.U8(static_cast<uint8_t>(Random()));
}

void WriteLightMap(ByteWriter& W, std::mt19937& Random)
{
    W.U32(RandomWord(Random)).U32(RandomWord(Random)).U32(RandomWord(Random)).U32(RandomWord(Random));
    W.Compact(RandomCompact(Random)).Compact(RandomCompact(Random));
    W.U32(RandomWord(Random)).U32(RandomWord(Random)).U32(RandomWord(Random));
}

void WriteVector(ByteWriter& W, std::mt19937& Random)
{
    W.U32(RandomWord(Random)).U32(RandomWord(Random)).U32(RandomWord(Random));
}

void WriteInt(ByteWriter& W, std::mt19937& Random)
{
    W.U32(RandomWord(Random));
}

// Floats compare by their bits: the values are any bit patterns, NaNs included.
template <typename T>
bool SameBits(const T& A, const T& B)
{
    // Comparing bytes also tells 0.0 from -0.0, which == would take as equal.
    return std::memcmp(&A, &B, sizeof(T)) == 0;
}

bool Same(const FVector& A, const FVector& B)
{
    return SameBits(A.X, B.X) && SameBits(A.Y, B.Y) && SameBits(A.Z, B.Z);
}

// Lets CompareReaders take plain int32_t records. It has to stand above that template:
// argument-dependent lookup finds nothing for a built-in type, so a later overload would not be
// seen.
bool Same(int32_t A, int32_t B)
{
    return A == B;
}

bool Same(const FBspNode& A, const FBspNode& B)
{
    // Members are compared one by one, so padding bytes between them cannot make equal nodes
    // differ.
    return SameBits(A.Plane.X, B.Plane.X) && SameBits(A.Plane.Y, B.Plane.Y) && SameBits(A.Plane.Z, B.Plane.Z) &&
           SameBits(A.Plane.W, B.Plane.W) && A.ZoneMask == B.ZoneMask && A.VertPool == B.VertPool &&
           A.Surf == B.Surf && A.Back == B.Back && A.Front == B.Front && A.PlaneIndex == B.PlaneIndex &&
           A.CollisionBound == B.CollisionBound && A.RenderBound == B.RenderBound && A.Zone0 == B.Zone0 &&
           A.Zone1 == B.Zone1 && A.VertexCount == B.VertexCount && A.NodeFlags == B.NodeFlags &&
           A.Leaf0 == B.Leaf0 && A.Leaf1 == B.Leaf1;
}

bool Same(const FVert& A, const FVert& B)
{
    return A.Vertex == B.Vertex && A.Side == B.Side;
}

bool Same(const FLeaf& A, const FLeaf& B)
{
    return A.Zone == B.Zone && A.Permeating == B.Permeating && A.Volumetric == B.Volumetric &&
           A.VisibleZones == B.VisibleZones;
}

bool Same(const FBox& A, const FBox& B)
{
    return Same(A.Min, B.Min) && Same(A.Max, B.Max) && A.IsValid == B.IsValid;
}

bool Same(const FLightMapIndex& A, const FLightMapIndex& B)
{
    return A.DataPos == B.DataPos && A.LightActors == B.LightActors && Same(A.PanVector, B.PanVector) &&
           SameBits(A.UScale, B.UScale) && SameBits(A.VScale, B.VScale) && A.UClamp == B.UClamp &&
           A.VClamp == B.VClamp;
}

// Writes Count random records after a few bytes of lead-in and, when bCut, drops the last
// bytes of the file, then reads the records both ways and compares them and the positions.
template <typename T>
void CompareReaders(void (*Write)(ByteWriter&, std::mt19937&), unsigned Seed, bool bCut)
{
    // The seed alone settles the file's content, so the seed and cut shown with a failure are
    // enough to repeat it.
    SCOPED_TRACE(testing::Message() << "seed " << Seed << (bCut ? ", cut" : ""));
    std::mt19937 Random(Seed);
    ByteWriter W;
    // Zero to six bytes of lead-in make the records start at unaligned offsets as well.
    const uint32_t Lead = Random() % 7;
    for (uint32_t i = 0; i < Lead; ++i)
        W.U8(static_cast<uint8_t>(Random()));
    const uint32_t Count = 200 + Random() % 2000;
    for (uint32_t i = 0; i < Count; ++i)
        Write(W, Random);
    std::vector<uint8_t> Bytes = W.Bytes();
    // Takes off 1 to 20 bytes, which can remove several short records: ten vertex records of two
    // bytes, for example. The size cannot wrap, as at least 200 records of two bytes or more were
    // written.
    if (bCut)
        Bytes.resize(Bytes.size() - 1 - Random() % 20);

    TempDir Dir;
    const std::string Path = Dir.File("records.bin");
    ASSERT_TRUE(WriteBytesToFile(Path, Bytes));
    FPackageFileIn Checked, Fast;
    ASSERT_EQ(Checked.Open(Path.c_str()), 0);
    ASSERT_EQ(Fast.Open(Path.c_str()), 0);
    Checked.Seek(static_cast<int>(Lead), basalt::SeekBegin);
    Fast.Seek(static_cast<int>(Lead), basalt::SeekBegin);

    std::vector<T> Expected(Count), Actual(Count);
    for (uint32_t i = 0; i < Count; ++i)
        Checked >> Expected[i];
    // Fast is left just after the last record decoded, so the stream can carry on from there. The
    // result may fall short of Count even in an uncut file, when the last records are shorter than
    // the longest form.
    const uint32_t Decoded = ReadRecordsInMemory(Fast, Actual.data(), Count);
    // Only records whose longest form reaches past the end are left to the stream.
    EXPECT_LE(Decoded, Count);
    if (Decoded < Count)
    {
        // Shows that decoding stopped for want of bytes and not earlier. It must be checked before
        // the loop below moves the stream.
        EXPECT_LT(Fast.BytesLeft(), FMemoryRecordBytes<T>::Max);
    }
    for (uint32_t i = Decoded; i < Count; ++i)
        Fast >> Actual[i];
    // In a cut file this also covers the records that lie partly or wholly past the end, where
    // both ways must still give the same values.
    for (uint32_t i = 0; i < Count; ++i)
        ASSERT_TRUE(Same(Expected[i], Actual[i])) << "record " << i << " of " << Count << ", decoded " << Decoded;
    EXPECT_EQ(Checked.Tell(), Fast.Tell());
    EXPECT_EQ(Checked.Eof(), Fast.Eof());
}

bool Same(const FBspSurf& A, const FBspSurf& B)
{
    return A.Texture == B.Texture && A.PolyFlags == B.PolyFlags && A.Base == B.Base && A.Normal == B.Normal &&
           A.TextureU == B.TextureU && A.TextureV == B.TextureV && A.LightMap == B.LightMap &&
           A.BrushPoly == B.BrushPoly && A.PanU == B.PanU && A.PanV == B.PanV && A.Actor == B.Actor;
}

bool Same(const FPoly& A, const FPoly& B)
{
    if (A.NumVertices != B.NumVertices || !Same(A.Origin, B.Origin) || !Same(A.Normal, B.Normal) ||
        !Same(A.TextureU, B.TextureU) || !Same(A.TextureV, B.TextureV))
        return false;
    // Only the first NumVertices entries are stored in the file, so the rest of the array is left
    // out. The counts were found equal above, so one bound serves both polygons.
    for (int32_t i = 0; i < A.NumVertices; ++i)
        if (!Same(A.Vertices[i], B.Vertices[i]))
            return false;
    return A.PolyFlags == B.PolyFlags && A.Actor == B.Actor && A.Texture == B.Texture &&
           A.KeptTexture == B.KeptTexture && A.ItemName == B.ItemName && A.Link == B.Link &&
           A.BrushPoly == B.BrushPoly && A.PanU == B.PanU && A.PanV == B.PanV;
}

void WriteSurf(ByteWriter& W, std::mt19937& Random)
{
    // A surface takes 16 to 48 bytes: eight compacts and eight bytes of fixed size.
    W.Compact(RandomCompact(Random)).U32(RandomWord(Random));
    for (int i = 0; i < 6; ++i)
        W.Compact(RandomCompact(Random));
    W.U16(static_cast<uint16_t>(Random())).U16(static_cast<uint16_t>(Random())).Compact(RandomCompact(Random));
}

void WritePoly(ByteWriter& W, std::mt19937& Random)
{
    // The count is kept between 3 and 32 and not drawn from RandomCompact, because the reader
    // takes it as the number of vertices that follow.
    const int Count = 3 + static_cast<int>(Random() % 30);
    W.Compact(Count);
    // Four vectors come before the vertices, three words each: a triangle gives 3 * (4 + 3) = 21
    // words, or 84 bytes.
    for (int i = 0; i < 3 * (4 + Count); ++i)
        W.U32(RandomWord(Random));
    W.U32(RandomWord(Random));
    for (int i = 0; i < 5; ++i)
        W.Compact(RandomCompact(Random));
    W.U16(static_cast<uint16_t>(Random())).U16(static_cast<uint16_t>(Random()));
}

bool Same(const FReachSpec& A, const FReachSpec& B)
{
    return A.Distance == B.Distance && A.StartActor == B.StartActor && A.EndActor == B.EndActor &&
           A.Radius == B.Radius && A.Height == B.Height && A.ReachFlags == B.ReachFlags && A.bPruned == B.bPruned;
}

void WriteReachSpec(ByteWriter& W, std::mt19937& Random)
{
    W.U32(RandomWord(Random)).Compact(RandomCompact(Random)).Compact(RandomCompact(Random));
    W.U32(RandomWord(Random)).U32(RandomWord(Random)).U32(RandomWord(Random)).U8(static_cast<uint8_t>(Random()));
}

// Records with references (read here from no package, so the references give nothing) are
// read from the file in memory in the middle of a file, and through the stream at its very end:
// the same stored record must give the same record and take the same bytes both ways.
template <typename T>
void CompareMiddleAndEnd(void (*Write)(ByteWriter&, std::mt19937&), unsigned Seed)
{
    SCOPED_TRACE(testing::Message() << "seed " << Seed);
    std::mt19937 Random(Seed);
    // The record is built once and copied twice into the file, so both reads start from identical
    // bytes.
    ByteWriter Record;
    Write(Record, Random);
    ByteWriter W;
    W.Raw(Record.Bytes());
    // The filler is longer than the largest record written here, a polygon of 32 vertices with at
    // most 466 bytes, so the first copy lies far from the end of the file.
    for (int i = 0; i < 600; ++i)
        W.U8(0);
    W.Raw(Record.Bytes());

    TempDir Dir;
    const std::string Path = Dir.File("record.bin");
    ASSERT_TRUE(WriteBytesToFile(Path, W.Bytes()));
    FPackageFileIn In;
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    T Middle, End;
    In >> Middle;
    // Also ties the writer to the reader: a field missing from the writer or of another size would
    // leave the stream at a different position.
    ASSERT_EQ(In.Tell(), Record.Size());
    // The second copy ends on the last byte of the file. A 20-byte record makes a file of 640
    // bytes and is read again from 620.
    In.Seek(static_cast<int>(W.Size() - Record.Size()), basalt::SeekBegin);
    In >> End;
    EXPECT_EQ(In.Tell(), W.Size());
    // Standing exactly at the end does not count as Eof, since no read went past it.
    EXPECT_FALSE(In.Eof());
    EXPECT_TRUE(Same(Middle, End));
}

} // namespace

TEST(ModelRecords, DecodedInMemoryAsTheStreamReadsThem)
{
    for (unsigned Seed = 1; Seed <= 6; ++Seed)
    {
        // The cut is drawn after all the records, so for one seed the cut file is the uncut file
        // with its tail missing.
        for (bool bCut : {false, true})
        {
            CompareReaders<FVector>(WriteVector, Seed, bCut);
            CompareReaders<int32_t>(WriteInt, Seed, bCut);
            CompareReaders<FBspNode>(WriteNode, Seed, bCut);
            CompareReaders<FVert>(WriteVert, Seed, bCut);
            CompareReaders<FLeaf>(WriteLeaf, Seed, bCut);
            CompareReaders<FBox>(WriteBox, Seed, bCut);
            CompareReaders<FLightMapIndex>(WriteLightMap, Seed, bCut);
        }
    }
}

TEST(ModelRecords, NothingIsDecodedAtTheEndOfTheFileOrFromAClosedStream)
{
    TempDir Dir;
    const std::string Path = Dir.File("short.bin");
    // One vertex record of two one-byte compacts: shorter than the longest form of one.
    ASSERT_TRUE(WriteBytesToFile(Path, {0x05, 0x07}));
    FPackageFileIn In;
    FVert Vert[1];
    EXPECT_EQ(ReadRecordsInMemory(In, Vert, 1), 0u);   // nothing open
    ASSERT_EQ(In.Open(Path.c_str()), 0);
    EXPECT_EQ(ReadRecordsInMemory(In, Vert, 1), 0u);
    // A call that decodes nothing must not move the stream, or the read below would miss the
    // record. Both bytes are under 64, so each compact is its own value, 5 and 7.
    EXPECT_EQ(In.Tell(), 0u);
    In >> Vert[0];
    EXPECT_EQ(Vert[0].Vertex, 5);
    EXPECT_EQ(Vert[0].Side, 7);

    FVector Vectors[2];
    In.Seek(0, basalt::SeekBegin);
    // One vector alone needs 12 bytes and the file has two.
    EXPECT_EQ(ReadRecordsInMemory(In, Vectors, 2), 0u);
    In.Seek(10, basalt::SeekBegin);     // past the end
    // An unsigned count of the bytes left, 2 - 10, would wrap to a huge number; the position past
    // the end must give no records and stay as it was.
    EXPECT_EQ(ReadRecordsInMemory(In, Vectors, 2), 0u);
    EXPECT_EQ(In.Tell(), 10u);
}

TEST(ModelRecords, SurfacesPolygonsAndReachSpecsReadTheSameFromMemoryAndAtTheEndOfTheFile)
{
    // Each run compares a single record of each type, so the variety comes from the number of
    // seeds.
    for (unsigned Seed = 1; Seed <= 200; ++Seed)
    {
        CompareMiddleAndEnd<FBspSurf>(WriteSurf, Seed);
        CompareMiddleAndEnd<FPoly>(WritePoly, Seed);
        CompareMiddleAndEnd<FReachSpec>(WriteReachSpec, Seed);
    }
}
