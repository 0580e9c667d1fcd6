// Draws a text capture of a terminal (tmux capture-pane) to a PNG in a monospaced font, as the
// terminal showed it: scripts/station-screenshot.sh builds and runs it.
//   render-text CAPTURE.txt OUT.png
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QFile capture(QString::fromLocal8Bit(argv[1]));
    if (!capture.open(QIODevice::ReadOnly))
        return 1;
    QStringList lines = QString::fromUtf8(capture.readAll()).split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(15);
    const QFontMetrics metrics(font);
    int columns = 0;
    for (const QString& line : lines)
        columns = std::max(columns, static_cast<int>(line.size()));
    const int margin = 14;
    QImage image(columns * metrics.horizontalAdvance('M') + 2 * margin,
                 static_cast<int>(lines.size()) * metrics.lineSpacing() + 2 * margin, QImage::Format_RGB32);
    image.fill(QColor(0x1d, 0x1f, 0x21));
    QPainter painter(&image);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i) {
        // The station line and the header in the terminal's bold green, as a reader finds them.
        painter.setPen(i < 2 ? QColor(0x8c, 0xc8, 0x6e) : QColor(0xd8, 0xd8, 0xd8));
        painter.drawText(margin, margin + i * metrics.lineSpacing() + metrics.ascent(), lines[i]);
    }
    painter.end();
    return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
