/*
 * Derives each animated value from the time elapsed since start, so nothing has to be ticked; a
 * read at or past the end also clears the running flag.
 */
#include "core/CFAnimator.h"

void CFAnimator::start(float durationSeconds)
{
    m_duration = durationSeconds;
    m_running = true;
    m_stopwatch.restart();
}

float CFAnimator::progress()
{
    // No lower clamp: the progress is computed anew on every read.
    float p = m_duration > 0.0f ? m_stopwatch.elapsed() / m_duration : 1.0f;
    if (p >= 1.0f) {
        m_running = false;
        p = 1.0f;
    }
    return p;
}

CFAnimator::Point CFAnimator::point(std::int32_t key)
{
    // For 10 to 30 over 0.2 s, a read at 0.05 s has progress 0.25 and gives 7.5 + 7.5 = 15.
    const auto& [from, to] = m_points[key];
    const float p = progress();
    // Single precision, truncated toward zero.
    return { static_cast<std::int32_t>(
                 static_cast<float>(from.x) * (1.0f - p) + static_cast<float>(to.x) * p),
        static_cast<std::int32_t>(static_cast<float>(from.y) * (1.0f - p) + static_cast<float>(to.y) * p) };
}

float CFAnimator::scalar(std::int32_t key)
{
    const auto& [from, to] = m_scalars[key];
    const float p = progress();
    return (1.0f - p) * from + p * to;
}
