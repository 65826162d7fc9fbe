/*
 * Fetches text from a camera by HTTP GET, with Basic or Digest authentication when the camera asks
 * for it. get() encodes the path and sends the request in the current mode; on a 401 to a plain
 * request, answerChallenge() picks a scheme from the stored head and the request is sent once
 * more. The mode then stays, so later calls send credentials at once until setServer() resets it.
 * Each request opens its own connection, and receiveHead() must run before receiveBody(), which
 * uses the bytes left over from it.
 */
#include "core/CFHttp.h"

#include "core/CFBase64.h"
#include "core/CFMd5.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// "HTTP/1.x ddd ...": the status code, or -1 when the first line is no HTTP status line.
int statusCode(std::string_view head)
{
    // Twelve characters are the shortest complete line, as in "HTTP/1.1 200": the minor version is
    // at index 8 - 1 = 7, the space at 8 and the code at 9 to 11.
    if (head.size() < 12 || head.substr(0, 7) != "HTTP/1." || head[8] != ' ')
        return -1;
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9')
            return -1;
        code = code * 10 + (head[i] - '0');
    }
    // The code must end here, so "HTTP/1.1 2000" is refused and not read as 200.
    return head.size() == 12 || head[12] == ' ' || head[12] == '\r' ? code : -1;
}

// Values of every header line called name (any letter case), in order; the status line is skipped.
std::vector<std::string_view> headerValues(std::string_view head, std::string_view name)
{
    // The views point into head, so head must outlive the result.
    std::vector<std::string_view> values;
    // Starting at the first line break skips the status line. The blank line that ends the head
    // has no colon and adds nothing.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        at += 2;
        std::size_t end = head.find("\r\n", at);
        std::string_view line
            = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), name))
            values.push_back(trimBlanks(line.substr(colon + 1)));
        at = end;
    }
    return values;
}

// Every Content-Length line must agree and be plain digits; none, or a value over the bound, fails.
std::optional<std::size_t> contentLength(std::string_view head, std::size_t maxBytes)
{
    std::optional<std::size_t> length;
    for (std::string_view value : headerValues(head, "Content-Length")) {
        // Eighteen digits stay below 2^63, so the sum below cannot overflow a 64-bit size.
        if (value.empty() || value.size() > 18
            || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::size_t parsed = 0;
        for (char c : value)
            parsed = parsed * 10 + std::size_t(c - '0');
        // Two lines saying 10 and 10 pass; 10 and 11 leave the end of the body in doubt and fail.
        if ((length && *length != parsed) || parsed > maxBytes)
            return std::nullopt;
        length = parsed;
    }
    return length;
}

struct Challenge {
    std::string scheme;
    std::vector<std::pair<std::string, std::string>> params;

    // The first parameter of that name wins. A missing one and an empty one both give an empty
    // text.
    std::string param(std::string_view name) const
    {
        for (const auto& [key, value] : params) {
            if (equalsIgnoringCase(key, name))
                return value;
        }
        return {};
    }
};

// Parses one WWW-Authenticate value, which may hold several challenges:
//   Digest realm="a b", qop="auth,auth-int", nonce="x", Basic realm="c"
void parseChallenges(std::string_view text, std::vector<Challenge>& out)
{
    auto isSeparator = [](char c) { return isBlank(c) || c == ',' || c == '=' || c == '"'; };
    std::size_t at = 0;
    while (at < text.size()) {
        // A quote is not skipped here; it reaches the last branch below, which steps over it so
        // that the loop always advances.
        if (isSeparator(text[at]) && text[at] != '"') {
            ++at;
            continue;
        }
        std::size_t start = at;
        while (at < text.size() && !isSeparator(text[at]))
            ++at;
        std::string token(text.substr(start, at - start));
        std::size_t next = at;
        // Looks past blanks for an equals sign, which tells a parameter from a scheme. In the
        // example above "Digest" is followed by "r" and opens a challenge, while "realm" is
        // followed by "=" and belongs to it.
        while (next < text.size() && isBlank(text[next]))
            ++next;
        if (next < text.size() && text[next] == '=' && !token.empty()) {
            at = next + 1;
            while (at < text.size() && isBlank(text[at]))
                ++at;
            std::string value;
            if (at < text.size() && text[at] == '"') {
                // Inside quotes a comma is part of the value, so qop="auth,auth-int" stays whole.
                // A backslash is dropped and the character after it taken literally.
                for (++at; at < text.size() && text[at] != '"'; ++at) {
                    if (text[at] == '\\' && at + 1 < text.size())
                        ++at;
                    value += text[at];
                }
                // Steps over the closing quote. If the quote is missing, at ends one past the
                // text, which the loop conditions allow for.
                ++at;
            } else {
                while (at < text.size() && text[at] != ',' && !isBlank(text[at]))
                    value += text[at++];
            }
            // A parameter before any scheme belongs to no challenge and is dropped.
            if (!out.empty())
                out.back().params.emplace_back(std::move(token), std::move(value));
        } else if (!token.empty()) {
            out.push_back({ std::move(token), {} });
        } else {
            ++at; // a stray quote
        }
    }
}

// Compares whole list items, so "auth" is found in "auth,auth-int" but not in "auth-int" alone.
bool listHasToken(std::string_view list, std::string_view token)
{
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimBlanks(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A quoted-string for a header; nullopt when the value holds a control character, which no
// escaping can carry safely.
std::optional<std::string> quoted(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        if ((unsigned char)c < 0x20 || c == 0x7F)
            return std::nullopt;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The request target as it goes on the request line: bytes that would end or split the line,
// or that are not ASCII, are percent-encoded.
std::optional<std::string> requestTarget(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        unsigned char byte = (unsigned char)c;
        // "/a b" becomes "/a%20b", and a line break becomes %0D%0A and cannot start a new header
        // line. A percent sign passes unchanged, so parts already encoded are not encoded twice.
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool CFHttpSocket::receiveHead(std::string& head)
{
    m_buffer.assign(kReceiveBufferBytes, '\0');
    m_headBytes = 0;
    std::size_t collected = 0;
    // One byte of the buffer stays free, as the head is also read as a zero-terminated text.
    while (collected < kReceiveBufferBytes - 1) {
        std::size_t step = std::min(kReadStepBytes, kReceiveBufferBytes - 1 - collected);
        long got = isConnected() ? receiveSome(m_buffer.data() + collected, step) : -1;
        // An error, a closed connection and a head that never ends within the buffer all give
        // false.
        if (got <= 0)
            return false;
        // The blank line may be split between two reads, with up to three of its four bytes
        // already there, so the search starts three bytes back.
        std::size_t searchFrom = collected >= 3 ? collected - 3 : 0;
        collected += std::size_t(got);
        std::size_t end = m_buffer.find("\r\n\r\n", searchFrom);
        if (end != std::string::npos && end + 4 <= collected) {
            m_headBytes = end + 4;
            // Cuts the buffer to the bytes received. Those after m_headBytes are the start of the
            // body, which receiveBody() takes over.
            m_buffer.resize(collected);
            head.assign(m_buffer, 0, m_headBytes);
            return true;
        }
    }
    return false;
}

bool CFHttpSocket::receiveBody(std::string& body, std::size_t contentLength)
{
    // With 1500 bytes collected and a head of 300, 1200 bytes of the body are already here; for a
    // length of 5000 the remaining 3800 are read. More bytes than announced count as a failure.
    const std::size_t already = m_buffer.size() - m_headBytes;
    if (already > contentLength)
        return false;
    body.assign(m_buffer, m_headBytes, already);
    body.resize(contentLength);
    return receiveBuffer(body.data() + already, contentLength - already);
}

CFHttp::~CFHttp()
{
    m_socket.close();
}

void CFHttp::setServer(
    const std::string& host, const std::string& user, const std::string& password, int port)
{
    m_host = host;
    m_user = user;
    m_password = password;
    m_port = port;
    m_credentials = base64Encode(user + ":" + password);
    // A new server has not asked for credentials yet, so the first request to it goes out plain.
    m_mode = kModeNone;
}

std::string CFHttp::get(const std::string& path)
{
    // Cleared before the path is examined, so a refused path does not leave the previous call's
    // status behind.
    m_status = 0;
    m_headText.clear();
    m_bodyText.clear();
    auto target = requestTarget(path);
    if (!target)
        return {};

    // answerChallenge() changes m_mode, so the mode actually used is kept to tell a first 401 from
    // one that answers sent credentials.
    const Mode sent = m_mode;
    std::string body = sent == kModeDigest ? getDigest(*target)
        : sent == kModeBasic               ? getBasic(*target)
                                           : getPlain(*target);
    // Credentials go out only in answer to the camera's challenge, and only once per call.
    if (m_status == 401 && sent == kModeNone && (!m_user.empty() || !m_password.empty()) && answerChallenge())
        body = m_mode == kModeDigest ? getDigest(*target) : getBasic(*target);
    return body;
}

std::string CFHttp::getPlain(const std::string& target)
{
    return request(target, {});
}

std::string CFHttp::getBasic(const std::string& target)
{
    return request(target, "Authorization: Basic " + m_credentials);
}

std::string CFHttp::getDigest(const std::string& target)
{
    std::string line = makeDigestAuthorization(target);
    // Without a complete Digest line nothing is sent.
    if (line.empty())
        return {};
    return request(target, line);
}

std::string CFHttp::request(const std::string& target, const std::string& authorization)
{
    m_status = 0;
    m_headText.clear();
    m_bodyText.clear();
    if (!m_socket.connect(m_host, m_port))
        return {};
    std::string text = "GET " + target + " HTTP/1.0\r\n";
    if (!authorization.empty())
        text += authorization + "\r\n";
    text += "\r\n";
    // The result of readResponse() is not needed: on failure m_bodyText is still empty, and
    // m_status tells how far the exchange got.
    if (m_socket.sendBuffer(text.data(), text.size()))
        readResponse();
    m_socket.close();
    return m_bodyText;
}

bool CFHttp::readResponse()
{
    std::string head;
    if (!m_socket.receiveHead(head))
        return false;
    m_status = statusCode(head);
    if (m_status < 0) {
        // Zero is the status for "no valid answer", the same as when the connection fails.
        m_status = 0;
        return false;
    }
    // Stored before the status is examined, because answerChallenge() reads the challenge from the
    // head of a 401.
    m_headText = head;
    if (m_status < 200 || m_status > 299)
        return false;
    // A missing or oversized length gives an empty body, although m_status still shows the
    // camera's code.
    auto length = contentLength(head, kMaxContentBytes);
    std::string body;
    if (!length || !m_socket.receiveBody(body, *length))
        return false;
    // The body is treated as text and ends at its first zero byte.
    m_bodyText = body.substr(0, body.find('\0'));
    return true;
}

bool CFHttp::answerChallenge()
{
    std::vector<Challenge> challenges;
    for (std::string_view value : headerValues(m_headText, "WWW-Authenticate"))
        parseChallenges(value, challenges);

    // Digest is looked for in all challenges before Basic is considered, so it is preferred even
    // when the camera lists Basic first.
    for (const auto& challenge : challenges) {
        if (!equalsIgnoringCase(challenge.scheme, "Digest"))
            continue;
        const std::string algorithm = challenge.param("algorithm");
        const std::string qop = challenge.param("qop");
        const std::string nonce = challenge.param("nonce");
        // Skips what makeDigestAuthorization() cannot answer: an algorithm other than MD5, no
        // nonce, or a qop list without "auth". A later Digest challenge, or Basic, may still fit.
        if ((!algorithm.empty() && !equalsIgnoringCase(algorithm, "MD5")) || nonce.empty()
            || (!qop.empty() && !listHasToken(qop, "auth")))
            continue;
        m_realm = challenge.param("realm");
        m_nonce = nonce;
        m_opaque = challenge.param("opaque");
        m_qop = qop.empty() ? std::string() : "auth";
        // User, realm and password stay the same for later requests, so this hash is made once
        // here and reused.
        m_ha1 = md5Hex(m_user + ":" + m_realm + ":" + m_password);
        // The count belongs to the nonce and starts again at 1 with each new one.
        m_nonceCount = 1;
        m_mode = kModeDigest;
        return true;
    }
    for (const auto& challenge : challenges) {
        if (equalsIgnoringCase(challenge.scheme, "Basic")) {
            m_mode = kModeBasic;
            return true;
        }
    }
    return false;
}

// Eight random bytes give 16 hex digits; an empty result means the random source failed, and the
// caller then builds no header.
std::string CFHttp::makeClientNonce()
{
    unsigned char bytes[8];
    if (!platform::secureRandomBytes(bytes, sizeof bytes))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string CFHttp::makeDigestAuthorization(const std::string& target)
{
    char nc[16];
    // The count goes out as eight hex digits, "00000001" for the first request. The same text must
    // enter the hash and the header, or the camera computes another response.
    std::snprintf(nc, sizeof nc, "%08x", unsigned(m_nonceCount));
    m_clientNonce = makeClientNonce();
    if (m_clientNonce.empty())
        return {};
    // The target is hashed in its encoded form, exactly as it stands on the request line and in
    // the uri field.
    m_ha2 = md5Hex("GET:" + target);
    // Without qop the camera follows the older scheme, in which nc and cnonce take no part.
    const std::string response = m_qop.empty()
        ? md5Hex(m_ha1 + ":" + m_nonce + ":" + m_ha2)
        : md5Hex(m_ha1 + ":" + m_nonce + ":" + nc + ":" + m_clientNonce + ":" + m_qop + ":" + m_ha2);
    // The next request with this nonce must carry a higher count, or the camera may take it for a
    // replay.
    ++m_nonceCount;

    // Quoting applies to the header only; the hashes above use the unescaped values.
    auto user = quoted(m_user), realm = quoted(m_realm), nonce = quoted(m_nonce), uri = quoted(target),
         cnonce = quoted(m_clientNonce), opaque = quoted(m_opaque);
    if (!user || !realm || !nonce || !uri || !cnonce || !opaque)
        return {};
    std::string line = "Authorization: Digest username=" + *user + ", realm=" + *realm + ", nonce=" + *nonce
        + ", uri=" + *uri + ", algorithm=MD5, response=\"" + response + "\"";
    // qop and nc are written without quotes, cnonce with them. For the older scheme all three are
    // left out, matching the response hash.
    if (!m_qop.empty())
        line += ", qop=" + m_qop + ", nc=" + nc + ", cnonce=" + *cnonce;
    if (!m_opaque.empty())
        line += ", opaque=" + *opaque;
    return line;
}

// Stricter than requestTarget(): "a b&c" becomes "a%20b%26c", so a value cannot end its parameter
// or start another. The result holds only printable ASCII, so requestTarget() passes it on
// unchanged.
std::string CFHttp::escapeQueryComponent(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // The cast comes before the shift because a negative char would give a negative index.
            out += kDigits[(unsigned char)c >> 4];
            out += kDigits[(unsigned char)c & 0x0F];
        }
    }
    return out;
}
