// The proxies a WinHTTP proxy string names for a tunnel to any port, in the order they are tried.
#pragma once

#include "engine/proxy_candidate.h"

#include <string_view>
#include <vector>

// A WinHTTP proxy string, as Windows' static setting or WinHttpGetProxyForUrl gives it: entries
// separated by semicolons or white space, each `[scheme=][scheme://]host[:port]`, such as
// "a:8080;b:3128" or "http=a:8080;https=b:8080;socks=c:1080".
//
// A tunnel to an arbitrary port is what a browser makes for https, so the https= entries come
// first, then the http= ones, then those for every scheme; each of these is an HTTP proxy asked
// to CONNECT. The socks= entries come last, as SOCKS5 servers. Entries for other schemes (ftp=)
// do not apply; an entry that cannot be read (no host, a port that is not one) is left out.
// Repeats keep their first place. An HTTP proxy without a port is on 80, a SOCKS one on 1080.
//
// No entry left means the setting names no proxy for such a connection: it goes direct.
std::vector<ProxyCandidate> candidatesFromProxyString(std::string_view text);
