/*
 * Paints the small gutter pictures in code instead of loading image files. Each painter function
 * starts from a transparent square and returns its finished pixmap, and the public function
 * collects them once into a shared list whose order gives the indexes callers use.
 */
#include "Editor/EditorImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kSize = 12;

QPixmap Blank()
{
    // A new pixmap has undefined content until it is filled.
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Bookmark(int number)
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x20, 0x40, 0x90));
    p.setBrush(QColor(0x50, 0x80, 0xD0));
    // The half-pixel offset centres the one-pixel outline on pixel centres: with size 12 it runs
    // from 0.5 to 11.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, kSize - 1, kSize - 1), 2, 2);
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, QString::number(number));
    return pixmap;
}

QPixmap Breakpoint()
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x90, 0x10, 0x10));
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawEllipse(QRectF(1.5, 1.5, kSize - 3, kSize - 3));
    return pixmap;
}

QPixmap ExecutionPoint()
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The arrow is symmetric about y = 6: the shaft spans 4 to 8, the head 1 to 11, with its tip
    // at (11, 6).
    QPainterPath arrow;
    arrow.moveTo(1, 4);
    arrow.lineTo(6, 4);
    arrow.lineTo(6, 1);
    arrow.lineTo(11, 6);
    arrow.lineTo(6, 11);
    arrow.lineTo(6, 8);
    arrow.lineTo(1, 8);
    arrow.closeSubpath();
    p.setPen(QColor(0x20, 0x60, 0x20));
    p.setBrush(QColor(0x40, 0xC0, 0x40));
    p.drawPath(arrow);
    return pixmap;
}

QPixmap Error()
{
    QPixmap pixmap = Blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 2.5), QPointF(kSize - 2.5, kSize - 2.5));
    p.drawLine(QPointF(kSize - 2.5, 2.5), QPointF(2.5, kSize - 2.5));
    return pixmap;
}

} // namespace

const QList<QPixmap>& EditorImages()
{
    static const QList<QPixmap> images = [] {
        QList<QPixmap> list;
        for (int i = 1; i <= 9; ++i)
            list << Bookmark(i);
        // Appended after the nine bookmarks, these get indexes 9, 10 and 11; inserting a picture
        // earlier would shift them.
        list << Breakpoint() << ExecutionPoint() << Error();
        return list;
    }();
    return images;
}
