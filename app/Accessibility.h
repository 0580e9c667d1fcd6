#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

// The window's status line: a label that assistive technology knows as a status bar, so a
// screen reader can read it on request and hears of each change (Qt tells of a label's new
// text as a change of its name).
class StatusLine : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// A push button whose keyboard focus always shows. Some styles (Fusion, Qt's own on Linux) draw
// a default button just as they draw a focused one, so the user of the keyboard could not tell
// whether the default button has the focus; this one draws the style's focus frame over it.
class FocusFramedButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Gives the window's own kinds of widget their accessible roles (the status line's, and the
// bench's as a window). Called once, before any widget exists.
void installAccessibleRoles();

// What a label's text reads as: markup taken out where the label would take it as rich text.
QString plainText(const QString& html);

// Shows `html` in `label` and names the label after its caption and what it shows, so a value
// is read together with what it is.
void showCaptioned(QLabel& label, const QString& caption, const QString& html);
