// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/hint_timing.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace pelmora {

namespace {

// Applies two hint times, in milliseconds, to the whole application. A proxy style answers Qt's
// question about the delay, and an event filter shows the hint itself so that it can pass a
// duration. Both read these variables at each use, so a later call takes effect without a new
// installation.
int gPause = 700;
int gHidePause = 10000;

// The rest before a hint shows is a style hint in Qt.
class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return gPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// How long a hint stays is chosen where it is shown.
class HintFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // A widget without a hint text still gets the event, so it can answer in its own way.
        if (!widget || widget->toolTip().isEmpty())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), gHidePause);
        // Stops the event here; otherwise the widget would show its hint again with its own
        // duration.
        return true;
    }
};

// Turns null when the application deletes the filter, so the check in setHintTiming stays valid.
QPointer<HintFilter> gFilter;

} // namespace

void setHintTiming(int pauseMs, int hidePauseMs)
{
    gPause = pauseMs;
    gHidePause = hidePauseMs;
    if (!qApp)
        return;
    // The check keeps a repeated call from stacking proxies. The base is a fresh style of the same
    // name, because the proxy takes ownership of it while setStyle deletes the old application
    // style.
    if (!dynamic_cast<HintStyle*>(QApplication::style()))
        QApplication::setStyle(new HintStyle(QStyleFactory::create(QApplication::style()->name())));
    if (!gFilter) {
        gFilter = new HintFilter(qApp);
        qApp->installEventFilter(gFilter);
    }
}

} // namespace pelmora
