#pragma once

#include <QWidget>

// Base of every device page: the window follows any page's installation through `progress`.
class UpdaterWidget : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

signals:
    // `step` done of `steps` (-1: total unchanged); `taskdesc` and `units` may be null.
    void progress(int step, int steps, const char* taskdesc, const char* units);
};
