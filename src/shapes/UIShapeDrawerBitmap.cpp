/*
 * Draws a picture file into the shape's box, or a crossed placeholder while there is no picture.
 * drawD2D drives everything: it loads the picture directly or through ShapeWorker, places a new
 * shape once the picture's size is known, then draws. A null picture with loadFailed unset means
 * that loading is still to be tried or under way, while loadFailed stops further attempts until a
 * new path, a parsed record or a resource release clears it. A background result is picked up by a
 * later draw.
 */
#include "shapes/UIShapeDrawerBitmap.h"

#include "core/CFStringUtil.h"
#include "ui/render/CFD2DContext.h"
#include "ui/render/UID2D.h"

#include "shapes/ShapeWorker.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

UIShapeDrawerBitmap::UIShapeDrawerBitmap()
{
    type = kTypeBitmap;
}

// The picture was made by the renderer, so it goes with the device resources. Clearing loadFailed
// as well lets the next draw load the file afresh.
void UIShapeDrawerBitmap::releaseDeviceResources()
{
    UIShapeDrawer::releaseDeviceResources();
    picture = QImage();
    loadFailed = false;
}

// Shared by the drawer and the worker job. The lock guards done and decoded; path is set before
// the job is posted and only read afterwards, so it needs none.
struct UIShapeDrawerBitmap::Decoding {
    std::mutex lock;
    std::wstring path;
    bool done = false;
    QImage decoded; // null: the file could not be read
};

// Uses nothing of the drawer, which lets the worker job call it without holding one.
QImage UIShapeDrawerBitmap::decodeFile(const std::wstring& path)
{
    // Only a regular file: a FIFO or a device named by a record would block the reader for good.
    const QString name = QString::fromStdWString(path);
    if (!QFileInfo(name).isFile())
        return {};
    QImageReader reader(name);
    // A file names its own size: a picture the renderer could not hold is refused before it is
    // decoded, and the decoder's allocations are bounded besides.
    reader.setAllocationLimit(CFD2DContext::kMaxDecodeMiB);
    const QSize announced = reader.size();
    QImage decoded;
    // A format that announces no size still goes to the reader, where the allocation limit
    // applies.
    if ((announced.isValid() && !UID2DTarget::sizeAllowed(announced.width(), announced.height()))
        || !reader.read(&decoded))
        return {};
    return decoded;
}

bool UIShapeDrawerBitmap::takePicture(UID2D& renderer, const QImage& decoded)
{
    picture = decoded.isNull() ? QImage() : renderer.createBitmapFromGdiplus(decoded);
    // A file that could not be decoded and a bitmap the renderer could not create count alike as
    // failures, so drawD2D does not retry on each draw.
    loadFailed = picture.isNull();
    return !loadFailed;
}

bool UIShapeDrawerBitmap::loadPicture(UID2D& renderer)
{
    picture = QImage();
    return takePicture(renderer, decodeFile(picturePath));
}

void UIShapeDrawerBitmap::loadPictureInBackground(UID2D& renderer)
{
    // Polls the running job instead of waiting for it: until done is set, the draw goes on with
    // the placeholder.
    if (m_decoding && m_decoding->path == picturePath) {
        std::unique_lock guard(m_decoding->lock);
        if (!m_decoding->done)
            return;
        const QImage decoded = std::move(m_decoding->decoded);
        // The mutex lives inside the Decoding, so it must be released before reset() may destroy
        // it.
        guard.unlock();
        m_decoding.reset();
        takePicture(renderer, decoded);
        return;
    }
    // A decoding of another file still running finishes into nothing.
    auto job = std::make_shared<Decoding>();
    job->path = picturePath;
    m_decoding = job;
    // The job holds its own reference to the Decoding and a copy of onFillReady, never the drawer,
    // so it can outlive both the drawer and a change of path.
    ShapeWorker::shared().post([job, ready = onFillReady] {
        QImage decoded = decodeFile(job->path);
        {
            std::lock_guard guard(job->lock);
            job->decoded = std::move(decoded);
            job->done = true;
        }
        // Called after the lock is released, so a draw started by it can collect the result at
        // once.
        if (ready)
            ready();
    });
}

void UIShapeDrawerBitmap::sizeToImage()
{
    // Without a picture or a canvas the box falls back to a tenth of the canvas each way.
    float nw = 0.1f;
    float nh = 0.1f;
    if (!picture.isNull() && m_canvas.width > 0 && m_canvas.height > 0) {
        nw = static_cast<float>(picture.width()) / static_cast<float>(m_canvas.width);
        nh = static_cast<float>(picture.height()) / static_cast<float>(m_canvas.height);
    }
    // Shrinks by the larger ratio to keep the proportions. A 1600 by 600 picture on an 800 by 400
    // canvas gives 2.0 and 1.5, which become 1.0 and 0.75, or 800 by 300 pixels.
    if (nw > 1.0f || nh > 1.0f) {
        if (nw > nh) {
            nh = nh / nw;
            nw = 1.0f;
        } else {
            nw = nw / nh;
            nh = 1.0f;
        }
    }
    setBounds(x, y, nw, nh);
}

void UIShapeDrawerBitmap::setPath(const std::wstring& path)
{
    // A decoding still running needs no cancelling, because loadPictureInBackground compares its
    // path with this one.
    picturePath = path;
    picture = QImage();
    loadFailed = false;
}

void UIShapeDrawerBitmap::setPlacement(QPoint point)
{
    // Only remembered here, as centring needs a size that is unknown until drawD2D has the
    // picture.
    placementPoint = point;
    placementPending = true;
}

ShapeScreenRect UIShapeDrawerBitmap::drawD2D(UID2D& renderer, bool editing, bool callbackAllowed)
{
    ShapeScreenRect screen = computeScreenRect();
    if (hidden)
        return screen;
    if (!loadFailed && picture.isNull()) {
        if (backgroundFills)
            loadPictureInBackground(renderer);
        else
            loadPicture(renderer);
    }
    // A new shape is sized once its picture is known (or known to be unreadable).
    if (placementPending && m_canvas.width > 0 && m_canvas.height > 0 && (!picture.isNull() || loadFailed)) {
        sizeToImage();
        // Centres the box on the point, then pushes it back inside the canvas. With w = 0.4 and a
        // point at 0.9, nx starts at 0.7 and ends at 0.6. sizeToImage keeps both sizes at 1 or
        // less, so 1 - w cannot turn negative.
        float nx = static_cast<float>(placementPoint.x() - m_canvas.x) / m_canvas.width - w / 2.0f;
        float ny = static_cast<float>(placementPoint.y() - m_canvas.y) / m_canvas.height - h / 2.0f;
        nx = std::max(nx, 0.0f);
        ny = std::max(ny, 0.0f);
        if (nx + w > 1.0f)
            nx = 1.0f - w;
        if (ny + h > 1.0f)
            ny = 1.0f - h;
        setBounds(nx, ny, w, h);
        // The rectangle taken at the top predates the new bounds.
        screen = computeScreenRect();
        pictureOpacity = 1.0f;
        placementPending = false;
    }
    const QTransform before = renderer.transform();
    if (rotation != 0.0f)
        renderer.setTransform(rotationTransform(before, screen));
    const float s = renderer.scale();
    if (!picture.isNull()) {
        const D2DRectF destination { screen.left * s, screen.top * s, screen.right * s, screen.bottom * s };
        renderer.drawBitmap(picture, destination, pictureOpacity * fadeOpacity,
            { 0.0f, 0.0f, static_cast<float>(picture.width()), static_cast<float>(picture.height()) });
    } else {
        // Shown both for an unreadable file and while a background decoding is still running.
        drawPlaceholderRect(renderer, screen, 0.0f);
        drawMarkerLineD2D(renderer, screen.left, screen.top, screen.right, screen.bottom, 1.0f);
        drawMarkerLineD2D(renderer, screen.right, screen.top, screen.left, screen.bottom, 1.0f);
    }
    if (editing)
        drawSelectionD2D(renderer, screen);
    endTurnedDraw(renderer, screen, before, callbackAllowed);
    geometryStale = false;
    return screen;
}

std::wstring UIShapeDrawerBitmap::toRecordString()
{
    std::wstring record = rectangleRecord();
    // Opacity keeps two decimals, so 0.456 comes back as 0.46.
    record += formatString(L"\\\n\tPATH = %s\\\n\tOPACITY = %.2f", oneLineValue(picturePath).c_str(),
        static_cast<double>(pictureOpacity));
    return record;
}

void UIShapeDrawerBitmap::parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines)
{
    const std::wstring previousPath = picturePath;
    parseRecordWith(*this, line, lines, [this](const std::wstring& key, const std::wstring& value) {
        handleRectangleKey(key, value);
        if (key == L"PATH")
            picturePath = value;
        else if (key == L"OPACITY")
            pictureOpacity = parseFloat(value);
    });
    // Cleared even when the path is unchanged, so that parsing a record gives an unreadable file
    // another try.
    loadFailed = false;
    // A picture of another file must not stay on show.
    if (picturePath != previousPath)
        picture = QImage();
}
