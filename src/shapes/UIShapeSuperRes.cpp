/*
 * Loads super-resolution networks on demand and enlarges images with them. upsample and available
 * both go through loadSuperResModel, which answers from the map or tries the file once and stores
 * the outcome, null for a failure. m_lock is held for the whole load or run, so a second caller
 * waits until the first has finished.
 */
#include "shapes/UIShapeSuperRes.h"

#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "platform/KnownFolders.h"

#include <opencv2/dnn_superres.hpp>

#include <cctype>
#include <exception>

struct ShapeSuperResModels::Model {
    cv::dnn_superres::DnnSuperResImpl network;
    bool runFailureLogged = false; // one line, not one per repaint
};

ShapeSuperResModels::ShapeSuperResModels(std::wstring folder)
    : m_folder(std::move(folder))
{
}

// Defined here because unique_ptr needs the complete Model to delete it.
ShapeSuperResModels::~ShapeSuperResModels() = default;

ShapeSuperResModels& ShapeSuperResModels::shared()
{
    static ShapeSuperResModels models(platform::joinPath(platform::dataFolder(), L"superres"));
    return models;
}

int ShapeSuperResModels::modelScale(float magnifierScale)
{
    // A scale between two networks takes the larger one: 2.5 gives 3. Above 3 it is 4, so 6 gives
    // 4 too.
    if (magnifierScale <= 2.0f)
        return 2;
    if (magnifierScale <= 3.0f)
        return 3;
    return 4;
}

ShapeSuperResModels::Model* ShapeSuperResModels::loadSuperResModel(const std::string& name, int scale)
{
    // "ESPCN" at scale 2 has the key "ESPCN2" and the file "ESPCN_x2.pb".
    const std::string key = name + std::to_string(scale);
    if (auto it = m_models.find(key); it != m_models.end())
        return it->second.get();
    ++m_loadAttempts;
    const std::wstring path
        = platform::joinPath(m_folder, utf8ToWide(name) + L"_x" + std::to_wstring(scale) + L".pb");
    // setModel knows its algorithms by lower-case names such as "espcn"; the cast keeps tolower
    // from getting a negative char.
    std::string algorithm = name;
    for (char& c : algorithm)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto model = std::make_unique<Model>();
    try {
        model->network.readModel(wideToUtf8(path));
        model->network.setModel(algorithm, scale);
    } catch (const std::exception& e) {
        // Remembered as missing: a magnifier repainted every 10 ms must not read the file again.
        CFLog::instance().write(0, L"super-resolution model %s unusable, magnifier interpolates: %hs",
            path.c_str(), e.what());
        model.reset();
    }
    // Taken before the move empties model; it stays valid because map entries are never erased.
    Model* kept = model.get();
    m_models.emplace(key, std::move(model));
    return kept;
}

bool ShapeSuperResModels::available(const std::string& name, int scale)
{
    platform::ScopedLock guard(m_lock);
    return loadSuperResModel(name, scale) != nullptr;
}

bool ShapeSuperResModels::upsample(const std::string& name, int scale, const cv::Mat& bgr, cv::Mat& out)
{
    platform::ScopedLock guard(m_lock);
    Model* model = loadSuperResModel(name, scale);
    if (!model || bgr.empty())
        return false;
    try {
        // A local result keeps out unchanged when the network throws or yields nothing.
        cv::Mat result;
        model->network.upsample(bgr, result);
        ++m_runs;
        if (result.empty())
            return false;
        out = result;
        return true;
    } catch (const std::exception& e) {
        if (!model->runFailureLogged)
            CFLog::instance().write(0, L"super-resolution failed: %hs", e.what());
        model->runFailureLogged = true;
        return false;
    }
}

int ShapeSuperResModels::loadAttempts() const
{
    platform::ScopedLock guard(m_lock);
    return m_loadAttempts;
}

std::vector<std::string> ShapeSuperResModels::loadedKeys() const
{
    platform::ScopedLock guard(m_lock);
    std::vector<std::string> keys;
    for (const auto& [key, model] : m_models)
        if (model)
            keys.push_back(key);
    return keys;
}
