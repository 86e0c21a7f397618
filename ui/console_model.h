#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringView>
#include <QTextDocument>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "launch/console_text.h"

namespace vx {

// MAME's console: its text, the updates gathered on their way to it, the cap, and the text view
// that shows it (ConsoleView.qml hands in its TextArea), which this edits where the text
// changed. Lives on the UI thread.
//
// Laying text out is slow (tens of microseconds a line), so no edit of the view lays out much
// more than view_step characters; the rest follows a step a frame until the view shows the
// whole text. While the view follows the end (view_follows, or an update that forces the
// scroll), a larger update has it start again from the last lines and take the older ones in
// above, so the lines that the cap drops before they could be read are never laid out.
// Otherwise the new text comes in below, and what is in sight, the selection and the cursor stay
// where they were, also when lines go from above. A document lays a paragraph out whole, on
// each change of it and in each frame that shows it, so the view holds a line longer than
// line_part as paragraphs of line_part characters, and a step breaks such a line between them;
// the copied selection leaves those breaks out. The older parts of such a line come into the
// view only once the user is near the top of what it shows (view_near_top): a line of megabytes
// would otherwise be laid out a step at a time above a view that only ever shows its end.
//
// Every edit of the view costs a walk over all its paragraphs, and every frame another, so the
// view is edited once a frame at most: the next flush (flush_due) or step waits until the frame
// of the edit before has been drawn (frame_wait_ms at most) and a frame's time has passed. A
// window that draws nothing (hidden, not yet shown) is edited at the next turn of the event loop.
class ConsoleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The console belongs to the window.")

    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
    Q_PROPERTY(int scroll_trigger READ scroll_trigger WRITE set_scroll_trigger NOTIFY
                   scroll_triggerChanged)
    Q_PROPERTY(
        bool force_scroll READ force_scroll WRITE set_force_scroll NOTIFY force_scrollChanged)
    // The text view (a TextEdit or TextArea) that shows the text.
    Q_PROPERTY(QQuickItem* view READ view WRITE set_view NOTIFY viewChanged)
    // Kept by the view: whether it is near enough to its end to follow the output.
    Q_PROPERTY(
        bool view_follows READ view_follows WRITE set_view_follows NOTIFY view_followsChanged)
    // Kept by the view: whether it shows a place within a visible height of its top.
    Q_PROPERTY(
        bool view_near_top READ view_near_top WRITE set_view_near_top NOTIFY view_near_topChanged)

public:
    static constexpr qsizetype view_step = 8192;
    // The view holds a line longer than this as paragraphs of this many characters.
    static constexpr qsizetype line_part = static_cast<qsizetype>(console_line_part);
    // The longest an edit of the view waits for the frame of the one before.
    static constexpr int frame_wait_ms = 100;

    ConsoleModel();

    // The text, as long as it does not change.
    QStringView text_view() const;
    QString text() const { return text_view().toString(); }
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

    bool view_follows() const { return view_follows_; }
    void set_view_follows(bool value);
    Q_SIGNAL void view_followsChanged();

    bool view_near_top() const { return view_near_top_; }
    void set_view_near_top(bool value);
    Q_SIGNAL void view_near_topChanged();

    // Where the view's text begins in the text, and whether it is still taking text in (by
    // itself, without the user scrolling).
    qsizetype view_from() const { return view_from_; }
    bool view_stepping() const { return has_step(); }

    // Has the view show the end of the text now (the selection goes when the view has to start
    // again from the end).
    Q_INVOKABLE void show_end();

    // Puts the text that the view has selected on the clipboard (nothing without a selection).
    Q_INVOKABLE void copy_selection();

    // Gathers `text` for the next flush(). Output comes as ConsoleUnit::characters: the cap then
    // treats each of its characters as an update of its own. The first text since the last flush
    // has flush_due sent, at once or once the window is ready for another frame, so a flood of
    // output costs one change of the console per frame instead of one per read. `hold` is kept
    // until the text is applied (a reader's count of what waits for the UI thread).
    void gather(QStringView text, ConsoleUnit unit, bool forces_scroll,
                std::shared_ptr<void> hold = nullptr);
    // Whether text waits for the next flush.
    bool has_gathered() const { return !gathered_.empty(); }
    // The gathered text should be applied: the owner has flush() run.
    Q_SIGNAL void flush_due();
    // Applies what was gathered as one update, as each update in turn would have: the force
    // flag (if an update asked for it), then scroll_trigger set to `trigger_before`, the edit of
    // the text, scroll_trigger set to `trigger_after`. Nothing without gathered text.
    void flush(int trigger_before, int trigger_after);

    // Drops the first `drop` characters of the text, which end with a line end (or all of it),
    // and appends `appended`.
    void edit(qsizetype drop, QStringView appended);

    // Before output changes what the view shows (the output check measures the view then).
    Q_SIGNAL void output_arriving();
    // Text came in or went above what the view shows: the view scrolls by `dy` to keep what is
    // in sight. Sent before text goes and after text came.
    Q_SIGNAL void view_shifted(qreal dy);

private:
    // The view shows text_[from, to) anew, and takes the rest in over the next turns.
    void show_in_view(qsizetype from, qsizetype to);
    // The view loses the text before `to`, which is a line's start inside what it shows.
    void drop_from_view(qsizetype to);
    // The view takes text_[view_to_, to) in at its end.
    void append_to_view(qsizetype to);
    // The view takes text_[from, view_from_) in at its start.
    void prepend_to_view(qsizetype from);
    // After each edit of the view: the next waits for its frame.
    void edited_view();
    // Qt's text view, kept to its viewport, draws the lines above a changed selection a second
    // time over the first, which makes them look bold; this has it draw them once again.
    Q_SLOT void redraw_view();
    // 0, or just after the line end before text_[at].
    qsizetype line_start(qsizetype at) const
    {
        return static_cast<qsizetype>(text_.line_start(static_cast<std::size_t>(at)));
    }
    auto line_start_of() const
    {
        return [this](qsizetype at) { return line_start(at); };
    }
    // Whether a step is left that the view takes without the user.
    bool has_step() const;
    // The index in the text of `position` in the view's document.
    qsizetype text_index(int position) const;
    // One step of bringing the rest of the text into the view.
    void step_view();

    // Whether the view's window draws frames, to which its edits are then paced.
    bool paced() const;
    // How long the next edit of the view waits: for the frame of the one before (a while at
    // most), and a frame's time after it.
    qint64 edit_wait_ms() const;
    // Sends flush_due, or has the view take its next step, once the time has come.
    Q_SLOT void next_edit();
    void watch_frames();
    Q_SLOT void frame_drawn();

    ConsoleText<char16_t> text_;
    ConsoleBatch<char16_t> gathered_;
    bool gathered_forces_scroll_ = false;
    std::vector<std::shared_ptr<void>> gathered_holds_;
    bool flush_asked_ = false;  // flush_due sent for what is gathered
    bool flushing_ = false;
    bool flushed_last_ = false;  // the last edit that next_edit() chose was a flush
    QTimer edit_timer_;
    QElapsedTimer since_edit_;
    bool frame_pending_ = false;  // the last edit's frame is not drawn yet
    QPointer<QQuickWindow> frames_of_;
    int scroll_trigger_ = 0;
    bool force_scroll_ = false;

    bool view_follows_ = true;
    bool view_near_top_ = false;
    QPointer<QQuickItem> view_;
    QPointer<QTextDocument> document_;
    // The view shows text_[view_from_, view_to_); both are 0, the end, a line's start or the
    // start of a part of a long line.
    qsizetype view_from_ = 0;
    qsizetype view_to_ = 0;
    bool step_posted_ = false;
};

}  // namespace vx
