// Networking: the net driver, net connections and the internet link actors.
#include "kestrel/classes/UNet.h"

// Supplies the implementation half of each networking class declared in the header; the driver and
// connection pass a null field table, while the four info and link actors pass their field list
// macros.
IMPLEMENT_NATIVE_CLASS(UNetDriver, "NetDriver", "Engine", 0x108, nullptr, 0)
IMPLEMENT_NATIVE_CLASS(UNetConnection, "NetConnection", "Engine", 0x10C, nullptr, 0)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInternetInfo, "InternetInfo", "Engine", 0x8, INTERNETINFO_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AInternetLink, "InternetLink", "IpDrv", 0x8, INTERNETLINK_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(ATcpLink, "TcpLink", "IpDrv", 0x8, TCPLINK_FIELDS)
IMPLEMENT_NATIVE_CLASS_WITH_FIELDS(AUdpLink, "UdpLink", "IpDrv", 0x8, UDPLINK_FIELDS)
