#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#ifndef RAVELMINT_SCREENSHOT_OUTPUT
#define RAVELMINT_SCREENSHOT_OUTPUT "screenshots"
#endif

namespace AppTest {

// What `widget` shows once its layout is final. Layout requests cascade (a word-wrapped label's
// height for its new width, a child's new size hint reaching its parent), so posted events are
// delivered until no widget of the tree moves any more, however long that takes on a busy
// machine, rather than for a fixed time.
inline QImage settledGrab(QWidget& widget) {
    const auto geometries = [&widget] {
        QList<QRect> all{widget.geometry()};
        for (const QWidget* child : widget.findChildren<QWidget*>()) all << (child->isVisible() ? child->geometry() : QRect());
        return all;
    };
    QList<QRect> before;
    // Bounded in case something keeps moving for ever; a layout settles in a few rounds.
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QList<QRect> now = geometries();
        if (now == before) break;
        before = std::move(now);
    }
    return widget.grab().toImage();
}

// Screenshot references are PNGs in tests/app/references/, rendered at device pixel ratio 1
// with the pinned font. An image matches its reference when it has the same size and no more
// than 0.5 % of its pixels have a channel off by more than 16/255. On a mismatch the actual
// image and a difference image (red where a pixel is off) are written to
// <build>/screenshots/. With RAVELMINT_UPDATE_REFERENCES=1 (scripts/update-references) the
// image is written as the new reference instead.
inline ::testing::AssertionResult matchesReference(const QImage& rendered, const QString& name) {
    const char* source = std::getenv("RAVELMINT_SOURCE_DIR");
    if (source == nullptr) return ::testing::AssertionFailure() << "RAVELMINT_SOURCE_DIR is not set";
    const QString referencePath = QString::fromUtf8(source) + "/tests/app/references/" + name + ".png";
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);

    const char* update = std::getenv("RAVELMINT_UPDATE_REFERENCES");
    if (update != nullptr && QString::fromUtf8(update) == "1") {
        if (!actual.save(referencePath)) return ::testing::AssertionFailure() << "cannot write " << referencePath.toStdString();
        return ::testing::AssertionSuccess() << "reference written";
    }

    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    long offPixels = 0;
    QImage difference(actual.size(), QImage::Format_ARGB32);
    const bool sameSize = !reference.isNull() && reference.size() == actual.size();
    if (sameSize) {
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb r = reference.pixel(x, y);
                const int off = std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)),
                                          std::abs(qBlue(a) - qBlue(r)), std::abs(qAlpha(a) - qAlpha(r))});
                const bool isOff = off > 16;
                offPixels += isOff ? 1 : 0;
                difference.setPixel(x, y, isOff ? qRgb(255, 0, 0) : qRgb(qGray(a) / 3, qGray(a) / 3, qGray(a) / 3));
            }
        }
        const long allowed = static_cast<long>(0.005 * actual.width() * actual.height());
        if (offPixels <= allowed) return ::testing::AssertionSuccess();
    }

    QDir().mkpath(QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT));
    const QString base = QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT) + "/" + name;
    actual.save(base + ".actual.png");
    if (sameSize) difference.save(base + ".difference.png");
    auto failure = ::testing::AssertionFailure();
    if (reference.isNull()) return failure << "no reference " << referencePath.toStdString() << "; actual written to "
                                           << base.toStdString() << ".actual.png";
    if (!sameSize) return failure << "size differs from " << referencePath.toStdString() << "; actual written to "
                                  << base.toStdString() << ".actual.png";
    return failure << offPixels << " pixels off in " << name.toStdString() << "; actual and difference written to "
                   << base.toStdString() << ".*.png";
}

}  // namespace AppTest
