// Whether Windows' proxy bypass list sends a connection to a remote past the static proxy.
#pragma once

#include <cstdint>
#include <string_view>

// The list is the one Windows keeps beside the static proxy ("<local>;*.corp.example;10.*"):
// entries separated by semicolons, commas or white space, matched without regard to case, as
// text (names are never resolved for it):
//   <local>            a name without a dot (an IP address is never one)
//   *.corp.example     `*` stands for any run of characters, anywhere in the entry
//   host.example       exactly that name or address
//   host:8080          that host and port only; an IPv6 address in brackets, "[fe80::1]:8080"
//   http://host        the entry for http or https connections; other schemes do not apply
// The host is as the mapping names it: a name, an IPv4 address or an IPv6 address without brackets.
bool bypassesProxy(std::string_view bypassList, std::string_view host, std::uint16_t port);
