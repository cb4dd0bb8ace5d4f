/*
 * Keys a client by address: IPv4 as is, IPv4-mapped IPv6 as its IPv4 address, other IPv6 by its
 * /64.
 */
#include "client_key.h"

#include <algorithm>

namespace ped::appserver {

std::string clientKey(const boost::asio::ip::address &address)
{
    namespace ip = boost::asio::ip;
    if (address.is_v4())
        return address.to_string();
    const ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, v6).to_string();
    ip::address_v6::bytes_type bytes = v6.to_bytes();
    // For example, 2001:db8::1 gives "2001:db8::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

} // namespace ped::appserver
