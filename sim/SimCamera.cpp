/*
 * Plays the HTTP side of thermal cameras, one listener and one thread for each thermal or dual
 * thermal channel. A request passes from the accept loop to the reading of its head, the
 * credential check, the fault switch and the parameter lookup, and ends in one response. The
 * threads share one mutex with the command and query methods, which change and read the same
 * parameters, switches and request lists while the threads run. A condition variable wakes stalled
 * requests when a command changes a camera or on stopping. The ports are known once start has
 * returned, and stop ends and joins the threads.
 */
#include "SimCamera.h"

#include "core/CFMd5.h"

#include <algorithm>
#include <atomic>
#include <sstream>

namespace sim
{

namespace
{
constexpr const char* kRealm = "zynsim camera";
constexpr std::size_t kMaxHeadBytes = 8192;

// Shapes the answer to a parameter write only. Text and Empty also leave the stored value as it
// was, so a later read shows that the write did not take.
enum class Reply { Plain, Lower, CrLf, Text, Empty };
// Refuse returns without sending anything, Stall delays the answer, and Unauthorised sends a
// challenge even when the credentials are right.
enum class Fault { None, Refuse, Stall, Unauthorised };

// The value of a header field (case-insensitive name), empty when absent.
std::string headerField(const std::string& head, const std::string& name)
{
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The colon must stand right behind a name of the wanted length. This also makes the
        // comparison below stay inside the line.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size())
            continue;
        if (std::equal(name.begin(), name.end(), line.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); })) {
            std::string value = line.substr(colon + 1);
            // For a value of blanks alone the search gives npos, and erasing that many characters
            // leaves the empty string.
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return {};
}

// key="value" or key=value of a Digest authorization.
std::string digestField(const std::string& text, const std::string& key)
{
    std::size_t at = 0;
    while ((at = text.find(key + "=", at)) != std::string::npos) {
        // The key must start the text or follow a blank or comma. Otherwise "nonce" would be found
        // inside "cnonce=" and give the client's value instead of the camera's.
        if (at == 0 || text[at - 1] == ' ' || text[at - 1] == ',') {
            std::size_t v = at + key.size() + 1;
            if (v < text.size() && text[v] == '"') {
                // A quoted value may hold commas, so it runs to the closing quote; without one the
                // field counts as empty.
                const std::size_t end = text.find('"', v + 1);
                return end == std::string::npos ? std::string() : text.substr(v + 1, end - v - 1);
            }
            const std::size_t end = text.find(',', v);
            std::string value = text.substr(v, end == std::string::npos ? std::string::npos : end - v);
            value.erase(value.find_last_not_of(' ') + 1);
            return value;
        }
        at += key.size();
    }
    return {};
}

// Each three bytes make four characters, and a short last group is filled with '='. For example
// "a:b" gives "YTpi" and "ab" gives "YWI=".
std::string base64(const std::string& in)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(std::uint8_t(in[i])) << 16
            | (i + 1 < in.size() ? std::uint32_t(std::uint8_t(in[i + 1])) << 8 : 0)
            | (i + 2 < in.size() ? std::uint32_t(std::uint8_t(in[i + 2])) : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[n & 63] : '=';
    }
    return out;
}

// The extra text must be empty or whole header lines, each with its own CRLF, because the blank
// line that ends the head is added right after it.
void sendResponse(SimSocket& socket, const std::string& status, const std::string& extra, const std::string& body)
{
    const std::string text = "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    socket.sendAll(text.data(), text.size());
}
} // namespace

// The switches, nonce, parameters and requests are guarded by the owner's mutex once the threads
// run. The thread keeps a plain reference to this object, so it must be joined before the object
// goes.
struct SimCameras::Camera {
    int channelId = 0;
    SimListener listener;
    std::thread thread;
    bool basicOnly = false;
    Reply reply = Reply::Plain;
    Fault fault = Fault::None;
    int nonceCount = 0;
    std::string nonce;
    std::map<std::string, std::string> params;
    std::vector<CameraRequest> requests;
};

SimCameras::SimCameras(SimRequestLog& log)
    : m_log(log)
{
}

SimCameras::~SimCameras()
{
    stop();
}

bool SimCameras::start(std::vector<ChannelSpec>& channels, const std::string& user, const std::string& password,
    bool basicOnly, std::string* error)
{
    m_user = user;
    m_password = password;
    for (ChannelSpec& c : channels) {
        if (c.kind != ChannelKind::Thermal && c.kind != ChannelKind::DualThermal)
            continue;
        auto camera = std::make_unique<Camera>();
        camera->channelId = c.id;
        camera->basicOnly = basicOnly;
        for (const char* name : { "NET_THERMAL_DISPLAY_MODE_PRIMARY", "NET_THERMAL_DISPLAY_MODE_SECONDARY",
                 "CAM_GEOW3_NMode" })
            camera->params[name] = "1";
        camera->params["NET_THERMAL_WHITE_LED_BRIGHTNESS"] = "0";
        if (!camera->listener.listen(0, error)) {
            stop();
            return false;
        }
        // Listening on port 0 leaves the number open until now, so it is read back and handed to
        // the caller through the channel.
        c.cameraPort = camera->listener.port();
        m_cameras.push_back(std::move(camera));
    }
    // Threads start only after every listener is open. A failure above therefore has no thread to
    // end, and the list of cameras no longer grows while threads use it.
    for (auto& camera : m_cameras)
        camera->thread = std::thread([this, raw = camera.get()] { serve(*raw); });
    return true;
}

void SimCameras::stop()
{
    {
        // The flag is set under the mutex so that a stalled request cannot test it, miss the
        // notification and then sleep on.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& camera : m_cameras) {
        // Shutting the listener down is what lets the accept in the camera's thread return, so it
        // has to come before the join.
        camera->listener.shutdown();
        if (camera->thread.joinable())
            camera->thread.join();
    }
}

// Takes no lock itself: callers that go on to use guarded fields must already hold the mutex.
SimCameras::Camera* SimCameras::find(int channelId) const
{
    for (const auto& camera : m_cameras)
        if (camera->channelId == channelId)
            return camera.get();
    return nullptr;
}

std::vector<CameraRequest> SimCameras::requests(int channelId) const
{
    std::lock_guard lock(m_mutex);
    const Camera* camera = find(channelId);
    return camera ? camera->requests : std::vector<CameraRequest> {};
}

std::string SimCameras::param(int channelId, const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const Camera* camera = find(channelId);
    if (!camera)
        return {};
    const auto it = camera->params.find(name);
    return it == camera->params.end() ? std::string() : it->second;
}

int SimCameras::port(int channelId) const
{
    const Camera* camera = find(channelId);
    return camera ? camera->listener.port() : 0;
}

// An empty result means the line is not a camera command; otherwise the text is "ok", the usage or
// an error. "camera 3 CAM_GEOW3_NMode=2" sets that parameter on channel 3, just as a write over
// HTTP would.
std::string SimCameras::runCommand(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, idText, setting;
    words >> verb;
    if (verb != "camera")
        return {};
    words >> idText >> setting;
    const std::string usage = "camera ID NAME=value | reply=ok|crlf|text|empty | fault=refuse|stall|401|none | "
                              "auth=digest|basic";
    int id = 0;
    try {
        id = std::stoi(idText);
    } catch (...) {
        return usage;
    }
    // Splitting at the first '=' lets a value contain further ones, while an empty name is turned
    // down.
    const std::size_t eq = setting.find('=');
    if (eq == std::string::npos || eq == 0)
        return usage;
    const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
    {
        std::lock_guard lock(m_mutex);
        Camera* camera = find(id);
        if (!camera)
            return "not a thermal camera";
        if (key == "reply") {
            static const std::map<std::string, Reply> replies
                = { { "plain", Reply::Plain }, { "ok", Reply::Lower }, { "crlf", Reply::CrLf }, { "text", Reply::Text },
                      { "empty", Reply::Empty } };
            const auto r = replies.find(value);
            if (r == replies.end())
                return usage;
            camera->reply = r->second;
        } else if (key == "fault") {
            static const std::map<std::string, Fault> faults = { { "none", Fault::None }, { "refuse", Fault::Refuse },
                { "stall", Fault::Stall }, { "401", Fault::Unauthorised } };
            const auto f = faults.find(value);
            if (f == faults.end())
                return usage;
            camera->fault = f->second;
        } else if (key == "auth") {
            if (value != "digest" && value != "basic")
                return usage;
            camera->basicOnly = value == "basic";
        } else {
            // A key other than the three switches is taken as a parameter name, even one the
            // camera did not have, and reads then find it.
            camera->params[key] = value;
        }
    }
    // A request held by the stall fault tests its condition again after each command.
    m_changed.notify_all();
    return "ok";
}

void SimCameras::serve(Camera& camera)
{
    // Connections are served one after another, so a stalled request also holds up the later ones
    // of the same camera. A socket that is not open ends the thread.
    for (;;) {
        SimSocket socket = camera.listener.accept();
        if (!socket.isOpen())
            return;
        answer(camera, socket);
    }
}

// The scheme is filled in even when the check fails, so the log shows what the client tried. The
// caller holds the mutex, as the nonce is read here.
bool SimCameras::authorised(Camera& camera, const std::string& head, const std::string& target, std::string& scheme)
{
    const std::string authorization = headerField(head, "Authorization");
    scheme = "none";
    if (authorization.rfind("Basic ", 0) == 0) {
        scheme = "basic";
        return authorization.substr(6) == base64(m_user + ":" + m_password);
    }
    if (authorization.rfind("Digest ", 0) == 0) {
        scheme = "digest";
        // Until a first challenge has set a nonce, no digest can match.
        if (camera.basicOnly || camera.nonce.empty())
            return false;
        const std::string a = authorization.substr(7);
        if (digestField(a, "username") != m_user || digestField(a, "realm") != kRealm
            || digestField(a, "nonce") != camera.nonce || digestField(a, "uri") != target
            || digestField(a, "qop") != "auth")
            return false;
        // The digest is computed as the client does it for qop "auth". The method is fixed to GET,
        // so a digest made for another method does not match.
        const std::string ha1 = md5Hex(m_user + ":" + kRealm + ":" + m_password);
        const std::string ha2 = md5Hex("GET:" + target);
        const std::string expected = md5Hex(ha1 + ":" + camera.nonce + ":" + digestField(a, "nc") + ":"
            + digestField(a, "cnonce") + ":auth:" + ha2);
        return digestField(a, "response") == expected;
    }
    return false;
}

void SimCameras::answer(Camera& camera, SimSocket& socket)
{
    std::string head;
    char c = 0;
    // Reading byte by byte stops exactly at the blank line. The mutex is not yet held, so a slow
    // client does not block commands.
    while (head.size() < kMaxHeadBytes && head.find("\r\n\r\n") == std::string::npos) {
        if (!socket.receiveExact(&c, 1, 5000))
            return;
        head += c;
    }
    std::istringstream requestLine(head);
    std::string method, target;
    requestLine >> method >> target;

    std::unique_lock lock(m_mutex);
    std::string scheme;
    const bool allowed = authorised(camera, head, target, scheme);
    // Recorded before the faults are applied, so refused and stalled requests are listed too, as
    // not accepted.
    camera.requests.push_back({ target, scheme, false });
    LogEntry entry;
    entry.timeMs = m_log.elapsedMs();
    entry.port = camera.listener.port();
    entry.role = Role::Fresh;
    entry.note = "camera " + std::to_string(camera.channelId) + " " + method + " " + target + " " + scheme;
    m_log.add(entry);

    if (camera.fault == Fault::Refuse)
        return;
    // The wait gives up the mutex, which lets the command that lifts the fault get in. After 60
    // seconds the request goes on and is answered even if the stall is still set.
    if (camera.fault == Fault::Stall) {
        // Held until the fault is lifted or the simulator stops.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_stopping || camera.fault != Fault::Stall; });
        if (m_stopping)
            return;
    }
    if (!allowed || camera.fault == Fault::Unauthorised) {
        std::string challenge;
        if (camera.basicOnly) {
            challenge = std::string("WWW-Authenticate: Basic realm=\"") + kRealm + "\"\r\n";
        } else {
            char nonce[32];
            // Channel 3's first challenge gives "0000000300000001". Each challenge replaces the
            // nonce, so a digest made with the one before is refused from then on.
            std::snprintf(nonce, sizeof nonce, "%08x%08x", unsigned(camera.channelId), unsigned(++camera.nonceCount));
            camera.nonce = nonce;
            challenge = std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", qop=\"auth\", nonce=\""
                + camera.nonce + "\", opaque=\"zynsim\"\r\n";
        }
        lock.unlock();
        sendResponse(socket, "401 Unauthorized", challenge, "");
        return;
    }
    // The last entry is still this request, although a stall released the mutex: only this
    // camera's own thread appends to the list.
    camera.requests.back().accepted = true;
    // "/httpapi/GetParam?action=readparam&NAME=0" or "/httpapi/SetParam?action=writeparam&NAME=V".
    const std::size_t query = target.find('?');
    const std::string page = target.substr(0, query);
    std::string name, value;
    if (query != std::string::npos) {
        std::istringstream pairs(target.substr(query + 1));
        for (std::string pair; std::getline(pairs, pair, '&');) {
            const std::size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            // The first pair other than "action" is the parameter.
            // "action=writeparam&CAM_GEOW3_NMode=2" gives the name "CAM_GEOW3_NMode" and the value
            // "2"; later pairs are ignored.
            if (key != "action" && name.empty()) {
                name = key;
                value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            }
        }
    }
    std::string body;
    if (page == "/httpapi/GetParam" && !name.empty()) {
        const auto it = camera.params.find(name);
        // A read ignores the value sent with the name. An unknown name is still answered with
        // status 200, and only the body says "ERROR".
        body = it == camera.params.end() ? "ERROR" : name + "=" + it->second;
    } else if (page == "/httpapi/SetParam" && !name.empty()) {
        const bool takes = camera.reply != Reply::Text && camera.reply != Reply::Empty;
        if (takes)
            camera.params[name] = value;
        switch (camera.reply) {
        case Reply::Plain:
            body = "OK";
            break;
        case Reply::Lower:
            body = "ok";
            break;
        case Reply::CrLf:
            body = "OK\r\n";
            break;
        case Reply::Text:
            body = "FAILED";
            break;
        case Reply::Empty:
            break;
        }
    } else {
        lock.unlock();
        sendResponse(socket, "404 Not Found", "", "");
        return;
    }
    // The body is complete by now, so the sending needs no lock and a slow receiver cannot hold up
    // commands or queries.
    lock.unlock();
    sendResponse(socket, "200 OK", "", body);
}

} // namespace sim
