#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

#include "launch/console_text.h"

namespace vx {

// MAME's console: its text, the updates gathered on their way to it, the cap, and the text view
// that shows it (ConsoleView.qml hands in its TextArea), which this edits where the text
// changed. Lives on the UI thread.
//
// Laying text out is slow (tens of microseconds a line), so an edit that appends more than
// view_step characters has the view show just the last of them at first; the older lines come
// in above, view_step at a time, one step per turn of the event loop, until the view shows the
// whole text. A flood of output thus never holds the window up for long, and the lines that the
// cap drops before they could be read are never laid out.
class ConsoleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The console belongs to the window.")

    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
    Q_PROPERTY(int scroll_trigger READ scroll_trigger WRITE set_scroll_trigger NOTIFY scroll_triggerChanged)
    Q_PROPERTY(bool force_scroll READ force_scroll WRITE set_force_scroll NOTIFY force_scrollChanged)
    // The text view (a TextEdit or TextArea) that shows the text.
    Q_PROPERTY(QQuickItem* view READ view WRITE set_view NOTIFY viewChanged)

public:
    static constexpr qsizetype view_step = 8192;

    ConsoleModel() = default;

    const QString& text() const { return text_; }
    // Takes `text` anew; what was gathered stays gathered.
    void set_text(const QString& text);
    Q_SIGNAL void textChanged();

    int scroll_trigger() const { return scroll_trigger_; }
    void set_scroll_trigger(int value);
    Q_SIGNAL void scroll_triggerChanged();

    bool force_scroll() const { return force_scroll_; }
    void set_force_scroll(bool value);
    Q_SIGNAL void force_scrollChanged();

    QQuickItem* view() const { return view_; }
    void set_view(QQuickItem* view);
    Q_SIGNAL void viewChanged();

    // Gathers `text` for the next flush(). Output comes as ConsoleUnit::characters: the cap then
    // treats each of its characters as an update of its own. True for the first text since the
    // last flush: the caller has flush() run later, so a flood of output costs one change of the
    // console per turn of the event loop instead of one per read.
    bool gather(std::u16string_view text, ConsoleUnit unit, bool forces_scroll);
    // Applies what was gathered as one update, as each update in turn would have: the force
    // flag (if an update asked for it), then scroll_trigger set to `trigger_before`, the edit of
    // the text, scroll_trigger set to `trigger_after`. Nothing without gathered text.
    void flush(int trigger_before, int trigger_after);

    // Drops the first `drop` characters of the text, which end with a line end (or all of it),
    // and appends `appended`.
    void edit(qsizetype drop, const QString& appended);

    // Before output changes what the view shows (the output check measures the view then).
    Q_SIGNAL void output_arriving();
    // Text came in above what the view showed: the view scrolls by `dy` to keep what was in sight.
    Q_SIGNAL void view_shifted(qreal dy);

private:
    // One step of bringing the older lines into the view.
    void extend_view();
    void extend_view_later();
    // The view shows text_[view_from_, end) anew.
    void show_in_view(qsizetype from);

    QString text_;
    ConsoleBatch<char16_t> gathered_;
    bool gathered_forces_scroll_ = false;
    int scroll_trigger_ = 0;
    bool force_scroll_ = false;

    QPointer<QQuickItem> view_;
    QPointer<QTextDocument> document_;
    // The view shows the text from here on: 0, or just after a line feed.
    qsizetype view_from_ = 0;
    bool extension_posted_ = false;
};

}  // namespace vx
