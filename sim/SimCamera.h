#pragma once
// The parameter API of the thermal cameras: per thermal device an HTTP/1.0 listener on
// 127.0.0.1 whose port the device line carries, asking for the setup's camera user and password
// (Digest, MD5 with qop "auth", or Basic only), answering GetParam with "NAME=value" and storing
// SetParam. Knobs from "--control": camera ID NAME=value | reply=ok|crlf|text|empty |
// fault=refuse|stall|401|none | auth=digest|basic.
#include "SimOptions.h"
#include "SimRequestLog.h"
#include "SimSocket.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim
{

struct CameraRequest {
    std::string path;
    std::string scheme; // "none", "basic" or "digest": the credentials the request carried
    bool accepted = false;
};

class SimCameras
{
public:
    explicit SimCameras(SimRequestLog& log);
    ~SimCameras();
    SimCameras(const SimCameras&) = delete;
    SimCameras& operator=(const SimCameras&) = delete;

    // A listener per thermal channel; each one's port goes into its spec (cameraPort).
    bool start(std::vector<ChannelSpec>& channels, const std::string& user, const std::string& password,
        bool basicOnly, std::string* error);
    void stop();
    // One "--control" line; empty when it is no camera command.
    std::string runCommand(const std::string& line);

    std::vector<CameraRequest> requests(int channelId) const;
    std::string param(int channelId, const std::string& name) const;
    int port(int channelId) const;

private:
    struct Camera;
    void serve(Camera& camera);
    void answer(Camera& camera, SimSocket& socket);
    bool authorised(Camera& camera, const std::string& head, const std::string& target, std::string& scheme);
    Camera* find(int channelId) const;

    SimRequestLog& m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::string m_user, m_password;
    std::vector<std::unique_ptr<Camera>> m_cameras;
};

} // namespace sim
