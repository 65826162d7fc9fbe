#pragma once
// The super-resolution networks of the magnifier fill: one model per name and scale, read from
// "<folder>/<name>_x<scale>.pb" at its first use and kept for the life of the cache. Looking a
// model up, loading it and running it are serialised by the cache's lock: the canvas's drawing
// thread and the export threads share the process-wide cache.
//
// A model that cannot be read (missing file, bad graph: OpenCV throws) is logged once and
// remembered as missing; it is never tried again, and the magnifier draws by interpolation.
#include "platform/CriticalSection.h"
#include "shapes/ShapeWorker.h"

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ShapeSuperResModels
{
public:
    // The folder holds the model files (no separator at the end).
    explicit ShapeSuperResModels(std::wstring folder);
    ~ShapeSuperResModels();
    ShapeSuperResModels(const ShapeSuperResModels&) = delete;
    ShapeSuperResModels& operator=(const ShapeSuperResModels&) = delete;

    // The process-wide cache over the data folder's "superres", made on first use.
    static ShapeSuperResModels& shared();

    // The network's scale for a magnifier scale: 2 up to 2, 3 up to 3, else 4.
    static int modelScale(float magnifierScale);

    // Upsamples the 3-channel region by scale with the named model ("ESPCN"); false, with out
    // untouched, when the model cannot be loaded or the network fails.
    bool upsample(const std::string& name, int scale, const cv::Mat& bgr, cv::Mat& out);

    // Whether the model of name and scale is loaded (loading it when it was never tried).
    bool available(const std::string& name, int scale);

    // What happened so far: files read (successfully or not) and network runs.
    int loadAttempts() const;
    std::uint64_t runs() const { return m_runs.load(); }
    // Keys ("ESPCN2") of the loaded models, in key order.
    std::vector<std::string> loadedKeys() const;
    // The thread the canvas's magnifiers run the networks on (joined before the models go).
    ShapeWorker& worker() { return m_worker; }

private:
    struct Model;
    // The model of name and scale, loaded on first use; null when it failed (now or before).
    // Called under the lock.
    Model* loadSuperResModel(const std::string& name, int scale);

    std::wstring m_folder;
    mutable platform::CriticalSection m_lock;
    // A null entry marks a model that failed to load.
    std::map<std::string, std::unique_ptr<Model>> m_models;
    int m_loadAttempts = 0;
    std::atomic<std::uint64_t> m_runs { 0 };
    ShapeWorker m_worker; // last: its jobs use the models
};
