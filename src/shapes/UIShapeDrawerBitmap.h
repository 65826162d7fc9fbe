#pragma once
// A picture file placed over the image: a rectangle whose box shows the picture stretched to it,
// with an opacity of its own, turned with the shape. A file that cannot be read shows a crossed
// box instead and is not read again until the record is read or the device objects are released.
#include "shapes/UIShapeDrawerRectangle.h"

#include <QImage>
#include <QPoint>

#include <memory>
#include <string>

class UIShapeDrawerBitmap : public UIShapeDrawerRectangle
{
public:
    UIShapeDrawerBitmap();

    void releaseDeviceResources() override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    std::wstring toRecordString() override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;

    // Decodes the file into the picture; false (and the load-failed flag) when it cannot.
    bool loadPicture(UID2D& renderer);
    // The decoded picture of a regular file; null when it cannot be read.
    static QImage decodeFile(const std::wstring& path);
    // The box's size for the picture at one canvas pixel per picture pixel, fitted into the
    // image with its aspect kept (0.1 x 0.1 without a picture); the position stays.
    void sizeToImage();
    // A new file: the next drawing loads it.
    void setPath(const std::wstring& path);
    // The canvas's placement of a new shape: the next drawing sizes the box to the picture and
    // centres it on point (canvas pixels), inside the image.
    void setPlacement(QPoint point);

    float pictureOpacity = 1.0f;
    std::wstring picturePath;
    QImage picture; // premultiplied, ready to draw
    bool loadFailed = false;
    bool placementPending = false;
    QPoint placementPoint;

private:
    struct Decoding;
    // Starts decoding the file on the shared worker, or takes the picture it decoded.
    void loadPictureInBackground(UID2D& renderer);
    bool takePicture(UID2D& renderer, const QImage& decoded);
    std::shared_ptr<Decoding> m_decoding;
};
