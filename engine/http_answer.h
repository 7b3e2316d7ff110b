// An HTTP proxy's request line for a CONNECT (RFC 9110 9.3.6) and how its answer's header is
// read: plain bytes, no sockets.
#pragma once

#include "engine/set_up_failure.h"

#include <string>
#include <string_view>
#include <vector>

namespace http {

// How far a header that may still be coming has got.
enum class HeaderScan {
    incomplete,   // no fault so far, and no blank line yet
    complete,     // ends at its blank line
    notHttp,      // does not begin "HTTP/d.d ddd"
    lineNotCrlf,  // a line ends in LF alone, or a CR stands without its LF
    tooLong,      // httpHeaderMost bytes without the blank line
};

// Looks at the first `have` bytes of an answer; where it is complete, size is the header's length,
// its blank line included, and what follows is no longer the header's.
HeaderScan scanHeader(const char* bytes, int have, int& size);

// One challenge of a Proxy-Authenticate field: the scheme, and for a scheme that takes a token
// (NTLM, Negotiate) the token, still in base64; the parameters of the others are not kept.
struct Challenge {
    std::string scheme;
    std::string token;
};

// A whole header, as scanHeader found it complete.
struct Answer {
    int status = 0;
    std::string_view reason;  // into the header's bytes
    std::vector<Challenge> challenges;
    // The proxy closes the connection after this answer ("close" in Connection or
    // Proxy-Connection, or HTTP/1.0 without keep-alive).
    bool closes = false;
    // The body's length where Content-Length gives it, 0 for an answer that has none (1xx, 204,
    // 304); -1 where the answer says nothing of it, sends it chunked or gives two lengths, so that
    // only the connection's end tells where it ends (RFC 9112, 6.3).
    long long bodyLength = -1;
};

// Reads the header of the given size, which scanHeader found complete.
Answer readAnswer(const char* bytes, int size);

// Whether the challenges hold one of that scheme (case does not matter).
const Challenge* challengeOf(const std::vector<Challenge>& challenges, std::string_view scheme);
// The schemes offered, in order, as the words of a failure: "Digest, Bearer".
std::string offeredSchemes(const std::vector<Challenge>& challenges);

//  CONNECT host:port HTTP/1.1 CR LF
//  Host: host:port CR LF
//  Proxy-Authorization: SCHEME TOKEN CR LF      only with a login
//  CR LF
// host is a name, a dotted IPv4 address or a bracketed IPv6 one.
std::string connectRequest(std::string_view authority, std::string_view authorization);

// Whether a name may stand in a request's authority as it is: letters, digits and "-._~" and
// bytes past ASCII, so that nothing a user typed can end the line or add a field.
bool fitsAuthority(std::string_view name);

}  // namespace http
