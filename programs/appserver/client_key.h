#pragma once
// Whom a connection counts against in the server's limit per client: the
// client's IPv4 address (also when it comes IPv4-mapped over IPv6), or the
// /64 network of an IPv6 client, since one machine may use any address of
// its /64. Readable, as it names the client in the server's lines.
#include <boost/asio/ip/address.hpp>

#include <string>

namespace ped::appserver {

std::string clientKey(const boost::asio::ip::address &address);

} // namespace ped::appserver
