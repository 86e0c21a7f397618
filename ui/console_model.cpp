#include "ui/console_model.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>

#include "platform/heap.h"
#include "ui/property_helpers.h"

namespace vx {

namespace {

std::u16string_view view_of(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

bool ends_line(QChar c) { return c == u'\n' || c == u'\r'; }

// The positions that `shown` takes in a document, which holds a carriage return and line feed
// pair as one line break.
qsizetype document_length(QStringView shown)
{
    qsizetype pairs = 0;
    for (qsizetype i = shown.indexOf(u"\r\n"); i >= 0; i = shown.indexOf(u"\r\n", i + 2)) ++pairs;
    return shown.size() - pairs;
}

// A document lays a paragraph out whole, on every change of it and in every frame that shows
// it, so the view holds a long line as paragraphs of ConsoleModel::line_part characters: it
// starts a new one that many characters into a line, except before a line end or inside a
// surrogate pair. `line_start` is the start of the line that holds `at`.
bool breaks_before(QStringView text, qsizetype at, qsizetype line_start)
{
    return at > line_start && at < text.size() &&
        (at - line_start) % ConsoleModel::line_part == 0 && !ends_line(text[at]) &&
        !text[at].isLowSurrogate();
}

// What the view's document holds for text[from, to): the text, with the paragraph breaks of
// long lines inside it (and one before it, with `leading`). `line_start` is the start of the
// line that holds `from`.
QString shown_part(QStringView text, qsizetype from, qsizetype to, bool leading,
                   qsizetype line_start)
{
    QString shown;
    shown.reserve(to - from + (to - from) / ConsoleModel::line_part + 1);
    for (qsizetype i = from; i < to; ++i) {
        if ((i > from || leading) && breaks_before(text, i, line_start))
            shown += QChar::ParagraphSeparator;
        shown += text[i];
        if (ends_line(text[i])) line_start = i + 1;
    }
    return shown;
}

// `at`, or just after the line feed at `at` when a carriage return comes before it: a pair is
// one line break, which no step of the view splits.
qsizetype past_pair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1] == u'\r' && text[at] == u'\n' ? at + 1 : at;
}

// A place where the view can break the text near `at`: `at` itself at a paragraph break, or
// just after the line end or past the surrogate pair that stands there.
qsizetype break_at_or_after(QStringView text, qsizetype at)
{
    if (at >= text.size()) return text.size();
    if (ends_line(text[at])) return past_pair(text, at + 1);
    return text[at].isLowSurrogate() ? at + 1 : at;
}

// Where the view's step of `text` before `end` (0, or a break of the view) begins: at most
// ConsoleModel::view_step characters before it, just after a line end, or at a paragraph break
// of a line longer than a step.
template <class LineStart>
qsizetype view_chunk_start(QStringView text, qsizetype end, LineStart start_of_line)
{
    const qsizetype earliest = end - ConsoleModel::view_step;
    if (earliest <= 0) return 0;
    for (qsizetype i = earliest; i < end; ++i) {
        if (ends_line(text[i - 1])) {
            const qsizetype start = past_pair(text, i);
            if (start < end) return start;
        }
    }
    // The line goes on from before `earliest`: at its first paragraph break from there on.
    const qsizetype line_start = start_of_line(earliest);
    const qsizetype parts =
        (earliest - line_start + ConsoleModel::line_part - 1) / ConsoleModel::line_part;
    const qsizetype start = break_at_or_after(text, line_start + parts * ConsoleModel::line_part);
    return start < end ? start : line_start;
}

// Where the view's step of `text` after `start` (0, or a break of the view) ends: at most
// ConsoleModel::view_step characters after it (a character or two more for a line end), just
// after a line end, or at a paragraph break of a line longer than a step.
template <class LineStart>
qsizetype view_chunk_end(QStringView text, qsizetype start, LineStart start_of_line)
{
    const qsizetype latest = start + ConsoleModel::view_step;
    if (latest >= text.size()) return text.size();
    for (qsizetype i = latest; i > start; --i) {
        if (ends_line(text[i - 1])) return past_pair(text, i);
    }
    const qsizetype line_start = start_of_line(start);
    const qsizetype parts = (latest - line_start) / ConsoleModel::line_part;
    const qsizetype end = break_at_or_after(text, line_start + parts * ConsoleModel::line_part);
    return end > start ? end : break_at_or_after(text, latest);
}

// The top of the paragraph that holds `position`, in the document's own measures.
qreal top_of(QTextDocument& document, int position)
{
    return document.documentLayout()->blockBoundingRect(document.findBlock(position)).top();
}

void remove_front(QTextDocument& document, int positions)
{
    if (positions <= 0) return;
    QTextCursor cursor(&document);
    cursor.setPosition(positions, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void insert_at(QTextDocument& document, int position, const QString& text)
{
    if (text.isEmpty()) return;
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(text);
}

void append(QTextDocument& document, const QString& text)
{
    if (text.isEmpty()) return;
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

// One change, so the view lays out only the new text.
void replace_all(QTextDocument& document, const QString& text)
{
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
}

}  // namespace

void ConsoleModel::set_view(QQuickItem* view)
{
    if (view_ == view) return;
    if (view_) disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    auto* handle = view ? view->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    document_ = handle ? handle->textDocument() : nullptr;
    if (document_) {
        // The console is edited for ever: an undo history would keep every line it ever showed.
        document_->setUndoRedoEnabled(false);
        // Qt's text view turns only its visible part into glyphs when it was given a large
        // text; the console grows from nothing, so it is told so for good.
        view->setFlag(QQuickItem::ItemObservesViewport, true);
        connect(view, SIGNAL(selectedTextChanged()), this, SLOT(redraw_view()));
        connect(view, &QQuickItem::windowChanged, this, &ConsoleModel::watch_frames);
        show_in_view(0, view_chunk_end(text_view(), 0, line_start_of()));
    }
    watch_frames();
    edited_view();
    next_edit();
    emit viewChanged();
}

void ConsoleModel::watch_frames()
{
    QQuickWindow* window = view_ ? view_->window() : nullptr;
    if (frames_of_ == window) return;
    if (frames_of_) disconnect(frames_of_, nullptr, this, nullptr);
    frames_of_ = window;
    frame_pending_ = false;
    // Sent by the render thread where there is one.
    if (window)
        connect(window, &QQuickWindow::frameSwapped, this, &ConsoleModel::frame_drawn,
                Qt::QueuedConnection);
}

void ConsoleModel::frame_drawn()
{
    frame_pending_ = false;
    next_edit();
}

bool ConsoleModel::paced() const
{
    return frames_of_ && frames_of_->isExposed() && view_ && view_->isVisible();
}

qint64 ConsoleModel::edit_wait_ms() const
{
    if (!paced() || !since_edit_.isValid()) return 0;
    const qreal rate = frames_of_->screen() ? frames_of_->screen()->refreshRate() : 0;
    const qint64 frame_ms = rate >= 20 && rate <= 500 ? static_cast<qint64>(1000 / rate) : 16;
    return (frame_pending_ ? frame_wait_ms : frame_ms) - since_edit_.elapsed();
}

void ConsoleModel::edited_view()
{
    since_edit_.start();
    // Asked for, in case the edit changed nothing in sight.
    frame_pending_ = paced();
    if (frame_pending_) frames_of_->update();
}

void ConsoleModel::next_edit()
{
    // One edit of the view a frame: a flush when text is gathered, a step of the view otherwise;
    // in turns when both are wanted, so steady output does not keep the view from its steps.
    // Not when the flush has the view start again from the end: the steps before it would be
    // laid out for nothing, and a flood would get half the frames.
    if (flushing_ || flush_asked_ || step_posted_) return;
    const bool step = has_step();
    const bool restarts = (view_follows_ || force_scroll_ || gathered_forces_scroll_) &&
        gathered_.size() > static_cast<std::size_t>(view_step);
    const bool flush = !gathered_.empty() && !(step && flushed_last_ && !restarts);
    if (!flush && !step) return;
    if (const qint64 wait = edit_wait_ms(); wait > 0) {
        edit_timer_.start(static_cast<int>(wait));
        return;
    }
    edit_timer_.stop();
    flushed_last_ = flush;
    if (flush) {
        flush_asked_ = true;
        emit flush_due();
    } else {
        step_posted_ = true;
        QMetaObject::invokeMethod(this, &ConsoleModel::step_view, Qt::QueuedConnection);
    }
}

void ConsoleModel::redraw_view()
{
    // A change of a colour has the view build all its text anew (its visible part only).
    const QVariant colour = view_->property("selectedTextColor");
    QColor other = colour.value<QColor>();
    other.setRed(other.red() ^ 1);
    view_->setProperty("selectedTextColor", other);
    view_->setProperty("selectedTextColor", colour);
}

ConsoleModel::ConsoleModel()
{
    edit_timer_.setSingleShot(true);
    edit_timer_.setTimerType(Qt::PreciseTimer);
    connect(&edit_timer_, &QTimer::timeout, this, &ConsoleModel::next_edit);
}

QStringView ConsoleModel::text_view() const
{
    const auto text = text_.view();
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

void ConsoleModel::set_view_follows(bool value)
{
    change_and_notify(*this, view_follows_, value, &ConsoleModel::view_followsChanged);
}

void ConsoleModel::set_view_near_top(bool value)
{
    change_and_notify(*this, view_near_top_, value, &ConsoleModel::view_near_topChanged);
    next_edit();
}

void ConsoleModel::set_text(const QString& text)
{
    if (text_view() == text) return;
    emit output_arriving();
    text_.assign(view_of(text));
    show_in_view(0, view_chunk_end(text_view(), 0, line_start_of()));
    edited_view();
    next_edit();
    emit textChanged();
}

void ConsoleModel::set_scroll_trigger(int value)
{
    change_and_notify(*this, scroll_trigger_, value, &ConsoleModel::scroll_triggerChanged);
}

void ConsoleModel::set_force_scroll(bool value)
{
    change_and_notify(*this, force_scroll_, value, &ConsoleModel::force_scrollChanged);
}

void ConsoleModel::gather(QStringView text, ConsoleUnit unit, bool forces_scroll,
                          std::shared_ptr<void> hold)
{
    if (text.isEmpty()) return;
    gathered_.add(view_of(text), unit);
    if (hold) gathered_holds_.push_back(std::move(hold));
    gathered_forces_scroll_ = gathered_forces_scroll_ || forces_scroll;
    next_edit();
}

void ConsoleModel::flush(int trigger_before, int trigger_after)
{
    flush_asked_ = false;
    if (gathered_.empty()) return;
    if (std::exchange(gathered_forces_scroll_, false)) set_force_scroll(true);
    set_scroll_trigger(trigger_before);
    // The edit shows the gathered text itself, which goes only once it is made.
    flushing_ = true;
    const auto change = gathered_.edit_for(text_);
    edit(static_cast<qsizetype>(change.drop),
         QStringView(change.appended.data(), static_cast<qsizetype>(change.appended.size())));
    gathered_.clear();
    gathered_holds_.clear();
    flushing_ = false;
    set_scroll_trigger(trigger_after);
    next_edit();
}

void ConsoleModel::edit(qsizetype drop, QStringView appended)
{
    drop = std::clamp<qsizetype>(drop, 0, static_cast<qsizetype>(text_.size()));
    if (drop == 0 && appended.isEmpty()) return;
    emit output_arriving();
    // What the view shows of the text that stays, and how far the view falls behind the end.
    const qsizetype kept_from = std::max(view_from_, drop);
    const bool keeps = view_to_ > kept_from;
    const qsizetype behind = static_cast<qsizetype>(text_.size()) + appended.size() - view_to_;
    const bool starts_again = (view_follows_ || force_scroll_) && (!keeps || behind > view_step);
    if (keeps && !starts_again && kept_from > view_from_) drop_from_view(kept_from);
    text_.edit(static_cast<std::size_t>(drop), view_of(appended));

    const QStringView text = text_view();
    const qsizetype size = text.size();
    if (starts_again) {
        show_in_view(view_chunk_start(text, size, line_start_of()), size);
    } else if (!keeps) {
        // What was in sight went with the dropped lines: the view shows the oldest that stay.
        if (document_) emit view_shifted(-document_->documentLayout()->documentSize().height());
        show_in_view(0, view_chunk_end(text, 0, line_start_of()));
    } else {
        view_from_ = kept_from - drop;
        view_to_ -= drop;
        append_to_view(behind <= view_step ? size
                                           : view_chunk_end(text, view_to_, line_start_of()));
    }
    edited_view();
    next_edit();
    emit textChanged();
}

void ConsoleModel::show_end()
{
    const QStringView text = text_view();
    const qsizetype size = text.size();
    if (size - view_to_ <= view_step)
        append_to_view(size);
    else
        show_in_view(view_chunk_start(text, size, line_start_of()), size);
    edited_view();
    next_edit();
}

void ConsoleModel::show_in_view(qsizetype from, qsizetype to)
{
    view_from_ = from;
    view_to_ = to;
    if (document_)
        replace_all(*document_, shown_part(text_view(), from, to, false, line_start(from)));
}

void ConsoleModel::drop_from_view(qsizetype to)
{
    const QStringView text = text_view();
    int positions = static_cast<int>(
        document_length(shown_part(text, view_from_, to, false, line_start(view_from_))));
    if (breaks_before(text, to, line_start(to))) ++positions;
    // A carriage return that goes and the line feed after it that stays were one line break,
    // which now stands for the line feed alone.
    if (text[to - 1] == u'\r' && to < text.size() && text[to] == u'\n') --positions;
    view_from_ = to;
    if (!document_) return;
    // Before the text goes, while the view can still be scrolled by its height.
    emit view_shifted(top_of(*document_, 0) - top_of(*document_, positions));
    remove_front(*document_, positions);
}

void ConsoleModel::append_to_view(qsizetype to)
{
    const QStringView text = text_view();
    qsizetype from = view_to_;
    if (to <= from) return;
    view_to_ = to;
    // A carriage return that the view shows and a line feed after it are one line break.
    if (from > view_from_ && text[from - 1] == u'\r' && text[from] == u'\n') ++from;
    if (!document_ || from == to) return;
    // A cursor at the end moves on with text appended there; the view's stays where it was.
    const int end = document_->characterCount() - 1;
    const int selection_start = view_->property("selectionStart").toInt();
    const int selection_end = view_->property("selectionEnd").toInt();
    const int cursor = view_->property("cursorPosition").toInt();
    append(*document_, shown_part(text, from, to, from > view_from_, line_start(from)));
    if (selection_start == end || selection_end == end) {
        const int anchor = cursor == selection_start ? selection_end : selection_start;
        QMetaObject::invokeMethod(view_, "select", Q_ARG(int, anchor), Q_ARG(int, cursor));
    }
}

void ConsoleModel::prepend_to_view(qsizetype from)
{
    const QStringView text = text_view();
    QString piece = shown_part(text, from, view_from_, false, line_start(from));
    if (breaks_before(text, view_from_, line_start(view_from_))) piece += QChar::ParagraphSeparator;
    view_from_ = from;
    if (!document_) return;
    const int before = document_->characterCount();
    const qreal top = top_of(*document_, 0);
    insert_at(*document_, 0, piece);
    emit view_shifted(top_of(*document_, document_->characterCount() - before) - top);
}

bool ConsoleModel::has_step() const
{
    // Older text above the view comes in by itself while the view begins at a line's start; the
    // rest of a line that the view shows the end of waits until the user is near the top.
    return view_to_ < static_cast<qsizetype>(text_.size()) ||
        (view_from_ > 0 && (view_near_top_ || line_start(view_from_) == view_from_));
}

void ConsoleModel::step_view()
{
    step_posted_ = false;
    // No longer wanted (the user scrolled away): what was gathered meanwhile, which waited for
    // this step, still gets its flush.
    if (!has_step()) return next_edit();
    const QStringView text = text_view();
    if (view_to_ < text.size())
        append_to_view(view_chunk_end(text, view_to_, line_start_of()));
    else
        prepend_to_view(view_chunk_start(text, view_from_, line_start_of()));
    edited_view();
    if (!has_step()) {
        // Caught up after a flood, whose text went through the reading threads' heaps: what
        // they hold free would otherwise stay with the window. Off this thread: the trim takes
        // every heap's lock in turn.
        QThreadPool::globalInstance()->start(return_free_heap_pages);
    }
    next_edit();
}

qsizetype ConsoleModel::text_index(int position) const
{
    const QStringView text = text_view();
    qsizetype start = line_start(view_from_);
    int at = 0;
    for (qsizetype i = view_from_; i < view_to_; ++i) {
        if (i > view_from_ && breaks_before(text, i, start) && at++ == position) return i;
        // The line feed of a pair takes no position of its own.
        const bool paired = i > view_from_ && text[i] == u'\n' && text[i - 1] == u'\r';
        if (!paired && at++ == position) return i;
        if (ends_line(text[i])) start = i + 1;
    }
    return view_to_;
}

void ConsoleModel::copy_selection()
{
    if (!view_) return;
    const int start = view_->property("selectionStart").toInt();
    const int end = view_->property("selectionEnd").toInt();
    if (start >= end) return;
    const qsizetype from = text_index(start);
    // As the text view copies it: line ends as line feeds, without the breaks of long lines.
    QTextDocument selected;
    selected.setPlainText(text_view().sliced(from, text_index(end) - from).toString());
    QGuiApplication::clipboard()->setText(selected.toPlainText());
}

}  // namespace vx
