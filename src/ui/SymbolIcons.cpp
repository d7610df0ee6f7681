/*
 * Turns the SVG drawings in the resources into pixmaps and icons. svgSource reads the bytes,
 * render tints and rasterizes them, and iconFrom gathers several sizes into one icon. Failure
 * travels as an empty value: a missing drawing gives empty bytes, and those give a null pixmap or
 * icon. withAttentionMark starts from a finished icon instead and paints a dot on its pixmaps.
 */
#include "ui/SymbolIcons.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <mutex>

// The drawings live in this static library; its resource initializer is not referenced
// by anything else and would be dropped by the linker, so it is called explicitly.
static void initSymbolResources() { Q_INIT_RESOURCE(icons); }

namespace zelu {

namespace {

const QString resourcePrefix = QStringLiteral(":/zelu/icons/");
const QString appIconName = QStringLiteral("app-icon");

QString resourcePath(const QString& name) { return resourcePrefix + name + QStringLiteral(".svg"); }

// Must run before a lookup under the resource prefix; call_once keeps the registration single even
// when threads race.
void ensureResources() {
    static std::once_flag once;
    std::call_once(once, initSymbolResources);
}

QByteArray svgSource(const QString& name) {
    ensureResources();
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The drawings paint in "currentColor"; the colour is put in before rendering, so one
// file serves every tint.
QPixmap render(QByteArray svg, const QColor* tint, int size, qreal ratio) {
    if (svg.isEmpty() || size <= 0) return {};
    // HexRgb drops the alpha, which is applied as painter opacity below: half-transparent red goes
    // in as "#ff0000" and is drawn at about 0.5. The bytes were passed by value, so the caller can
    // reuse its own for the next size.
    if (tint) svg.replace("currentColor", tint->name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    // Size 22 at ratio 2.0 gives 44 pixels, and the ratio set on the pixmap makes it still take up
    // 22 logical units.
    const int pixels = qRound(size * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (tint && tint->alphaF() < 1.0) painter.setOpacity(tint->alphaF());
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon iconFrom(const QString& name, const QColor* tint) {
    const QByteArray svg = svgSource(name);
    if (svg.isEmpty()) return {};
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(render(svg, tint, size, 1.0));
        icon.addPixmap(render(svg, tint, size, 2.0));
    }
    return icon;
}

}  // namespace

// The application icon is not offered as a symbol: it is drawn without a tint, through appIcon and
// appIconPixmap.
bool hasSymbol(const QString& name) {
    ensureResources();
    return name != appIconName && QFile::exists(resourcePath(name));
}

QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    if (!hasSymbol(name)) return {};
    return render(svgSource(name), &color, size, devicePixelRatio);
}

QIcon symbolIcon(const QString& name, const QColor& color) {
    if (!hasSymbol(name)) return {};
    return iconFrom(name, &color);
}

// Builds a new icon and leaves the given one as it was; an icon that reports no sizes gives a null
// icon.
QIcon withAttentionMark(const QIcon& icon, const QColor& color) {
    QIcon marked;
    for (const QSize& size : icon.availableSizes()) {
        for (qreal ratio : {1.0, 2.0}) {
            // Clearing the ring needs an alpha channel, which this format guarantees.
            QImage image = icon.pixmap(size, ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const qreal pixels = image.width();
            const qreal dot = pixels * 0.42;
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // A ring of the background's absence keeps the dot apart from the drawing.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Clear mode erases whatever the brush covers, so the black is never seen.
            painter.setBrush(Qt::black);
            painter.setPen(Qt::NoPen);
            const qreal ring = pixels * 0.08;
            painter.drawEllipse(QRectF(pixels - dot - ring, -ring, dot + 2 * ring, dot + 2 * ring));
            // Back to normal painting, or the dot would erase as well.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(pixels - dot, 0, dot, dot));
            // The painter must let go of the image before it is converted.
            painter.end();
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(ratio);
            marked.addPixmap(pixmap);
        }
    }
    return marked;
}

QPixmap appIconPixmap(int size, qreal devicePixelRatio) {
    return render(svgSource(appIconName), nullptr, size, devicePixelRatio);
}

QIcon appIcon() { return iconFrom(appIconName, nullptr); }

}  // namespace zelu
