// Networking: the net driver, net connections and the internet link actors.
#pragma once

#include "kestrel/classes/AGameInfo.h"
#include "kestrel/classes/UEngine.h"

// Declares the networking classes, whose data members come from list macros: a list names each
// field once, NATIVE_FIELD_MEMBERS takes it inside the class, and the source file passes the same
// list to the implementing macro. A change to a list therefore reaches both uses together. The
// link actors derive from one another, so a list holds just what its own class adds to the
// inherited fields. The driver and the connection have no list.
class UNetDriver : public USubsystem
{
    DECLARE_NATIVE_CLASS(UNetDriver, USubsystem)
};

class UNetConnection : public UPlayer
{
    DECLARE_NATIVE_CLASS(UNetConnection, UPlayer)
};

// Expands to nothing because the class adds no fields, yet both macros that take a list still
// receive one.
#define INTERNETINFO_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)

class AInternetInfo : public AInfo
{
    DECLARE_NATIVE_CLASS(AInternetInfo, AInfo)
public:
    NATIVE_FIELD_MEMBERS(INTERNETINFO_FIELDS)
};

#define INTERNETLINK_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                         \
    FIELD(uint32_t, LinkMode)                                                                      \
    FIELD(int32_t, Socket)                                                                         \
    FIELD(int32_t, Port)                                                                           \
    FIELD(int32_t, RemoteSocket)                                                                   \
    FIELD(int32_t, PrivateResolveInfo)                                                             \
    FIELD(int32_t, DataPending)                                                                    \
    FIELD(uint32_t, ReceiveMode)

class AInternetLink : public AInternetInfo
{
    DECLARE_NATIVE_CLASS(AInternetLink, AInternetInfo)
public:
    NATIVE_FIELD_MEMBERS(INTERNETLINK_FIELDS)
};

#define TCPLINK_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(uint32_t, LinkState)                                                                     \
    FIELD(FIpAddr, RemoteAddr)                                                                     \
    FIELD(UClass*, AcceptClass)                                                                    \
    FIELD(basalt::Array<uint8_t>*, SendFIFO)

// Socket, Port and LinkMode come from AInternetLink, so TCPLINK_FIELDS must not repeat them.
class ATcpLink : public AInternetLink
{
    DECLARE_NATIVE_CLASS(ATcpLink, AInternetLink)
public:
    NATIVE_FIELD_MEMBERS(TCPLINK_FIELDS)
};

#define UDPLINK_FIELDS(FIELD, ARRAY, ALIAS, INTERNAL)                                              \
    FIELD(int32_t, BroadcastAddr)

class AUdpLink : public AInternetLink
{
    DECLARE_NATIVE_CLASS(AUdpLink, AInternetLink)
public:
    NATIVE_FIELD_MEMBERS(UDPLINK_FIELDS)
};
