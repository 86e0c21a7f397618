#include "ui/console_model.h"

#include <QAbstractTextDocumentLayout>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "ui/property_helpers.h"

namespace vx {

namespace {

std::u16string_view view_of(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The positions that `text` takes in a document, which holds a carriage return and line feed
// pair as one line break.
qsizetype document_length(QStringView text)
{
    qsizetype pairs = 0;
    for (qsizetype i = text.indexOf(u"\r\n"); i >= 0; i = text.indexOf(u"\r\n", i + 2))
        ++pairs;
    return text.size() - pairs;
}

// Where the view's step of `text` before `end` (0, or just after a line feed) begins: at most
// ConsoleModel::view_step characters before it, at a line's start, or the whole line before
// `end` when that alone is longer.
qsizetype view_chunk_start(QStringView text, qsizetype end)
{
    const qsizetype earliest = end - ConsoleModel::view_step;
    if (earliest <= 0)
        return 0;
    const qsizetype line_feed = text.indexOf(u'\n', earliest - 1);
    if (line_feed >= 0 && line_feed + 1 < end)
        return line_feed + 1;
    return end >= 2 ? text.lastIndexOf(u'\n', end - 2) + 1 : 0;
}

// Where the view's step of `text` after `start` ends: at most ConsoleModel::view_step characters
// after it, just after a line feed, or the whole line after `start` when that alone is longer.
qsizetype view_chunk_end(QStringView text, qsizetype start)
{
    const qsizetype latest = start + ConsoleModel::view_step;
    if (latest >= text.size())
        return text.size();
    const qsizetype line_feed = text.lastIndexOf(u'\n', latest - 1);
    if (line_feed >= start)
        return line_feed + 1;
    const qsizetype next = text.indexOf(u'\n', latest);
    return next < 0 ? text.size() : next + 1;
}

// The top of the paragraph that holds `position`, in the document's own measures.
qreal top_of(QTextDocument& document, int position)
{
    return document.documentLayout()->blockBoundingRect(document.findBlock(position)).top();
}

void remove_front(QTextDocument& document, int positions)
{
    if (positions <= 0)
        return;
    QTextCursor cursor(&document);
    cursor.setPosition(positions, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void insert_at(QTextDocument& document, int position, const QString& text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor(&document);
    cursor.setPosition(position);
    cursor.insertText(text);
}

void append(QTextDocument& document, const QString& text)
{
    if (text.isEmpty())
        return;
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
    if (view_ == view)
        return;
    view_ = view;
    auto* handle = view ? view->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    document_ = handle ? handle->textDocument() : nullptr;
    if (document_) {
        // The console is edited for ever: an undo history would keep every line it ever showed.
        document_->setUndoRedoEnabled(false);
        // Qt's text view turns only its visible part into glyphs when it was given a large
        // text; the console grows from nothing, so it is told so for good.
        view->setFlag(QQuickItem::ItemObservesViewport, true);
        show_in_view(0, view_chunk_end(text_, 0));
    }
    emit viewChanged();
}

void ConsoleModel::set_view_follows(bool value)
{
    change_and_notify(*this, view_follows_, value, &ConsoleModel::view_followsChanged);
}

void ConsoleModel::set_text(const QString& text)
{
    if (text_ == text)
        return;
    emit output_arriving();
    text_ = text;
    show_in_view(0, view_chunk_end(text_, 0));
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

bool ConsoleModel::gather(std::u16string_view text, ConsoleUnit unit, bool forces_scroll)
{
    if (text.empty())
        return false;
    const bool first = gathered_.empty();
    gathered_.add(text, unit);
    gathered_forces_scroll_ = gathered_forces_scroll_ || forces_scroll;
    return first;
}

void ConsoleModel::flush(int trigger_before, int trigger_after)
{
    if (gathered_.empty())
        return;
    if (std::exchange(gathered_forces_scroll_, false))
        set_force_scroll(true);
    set_scroll_trigger(trigger_before);
    const auto change = gathered_.take_edit(view_of(text_));
    edit(static_cast<qsizetype>(change.drop),
         QString::fromUtf16(change.appended.data(), static_cast<qsizetype>(change.appended.size())));
    set_scroll_trigger(trigger_after);
}

void ConsoleModel::edit(qsizetype drop, const QString& appended)
{
    drop = std::clamp<qsizetype>(drop, 0, text_.size());
    if (drop == 0 && appended.isEmpty())
        return;
    emit output_arriving();
    // What the view shows of the text that stays, and how far the view falls behind the end.
    const qsizetype kept_from = std::max(view_from_, drop);
    const bool keeps = view_to_ > kept_from;
    const qsizetype behind = text_.size() + appended.size() - view_to_;
    const bool starts_again = (view_follows_ || force_scroll_) && (!keeps || behind > view_step);
    if (keeps && !starts_again && kept_from > view_from_)
        drop_from_view(kept_from);
    text_.remove(0, drop);
    text_.append(appended);

    const qsizetype size = text_.size();
    if (starts_again) {
        show_in_view(view_chunk_start(text_, size), size);
    } else if (!keeps) {
        // What was in sight went with the dropped lines: the view shows the oldest that stay.
        if (document_)
            emit view_shifted(-document_->documentLayout()->documentSize().height());
        show_in_view(0, view_chunk_end(text_, 0));
    } else {
        view_from_ = kept_from - drop;
        view_to_ -= drop;
        append_to_view(behind <= view_step ? size : view_chunk_end(text_, view_to_));
        step_view_later();
    }
    emit textChanged();
}

void ConsoleModel::show_end()
{
    const qsizetype size = text_.size();
    if (size - view_to_ <= view_step)
        append_to_view(size);
    else
        show_in_view(view_chunk_start(text_, size), size);
}

void ConsoleModel::show_in_view(qsizetype from, qsizetype to)
{
    view_from_ = from;
    view_to_ = to;
    if (document_)
        replace_all(*document_, text_.sliced(from, to - from));
    step_view_later();
}

void ConsoleModel::drop_from_view(qsizetype to)
{
    int positions = static_cast<int>(document_length(QStringView(text_).sliced(view_from_, to - view_from_)));
    // A carriage return that goes and the line feed after it that stays were one line break,
    // which now stands for the line feed alone.
    if (text_[to - 1] == u'\r' && to < text_.size() && text_[to] == u'\n')
        --positions;
    view_from_ = to;
    if (!document_)
        return;
    // Before the text goes, while the view can still be scrolled by its height.
    emit view_shifted(top_of(*document_, 0) - top_of(*document_, positions));
    remove_front(*document_, positions);
}

void ConsoleModel::append_to_view(qsizetype to)
{
    qsizetype from = view_to_;
    if (to <= from)
        return;
    view_to_ = to;
    // A carriage return that the view shows and a line feed after it are one line break.
    if (from > view_from_ && text_[from - 1] == u'\r' && text_[from] == u'\n')
        ++from;
    if (!document_ || from == to)
        return;
    // A cursor at the end moves on with text appended there; the view's stays where it was.
    const int end = document_->characterCount() - 1;
    const int selection_start = view_->property("selectionStart").toInt();
    const int selection_end = view_->property("selectionEnd").toInt();
    const int cursor = view_->property("cursorPosition").toInt();
    append(*document_, text_.sliced(from, to - from));
    if (selection_start == end || selection_end == end) {
        const int anchor = cursor == selection_start ? selection_end : selection_start;
        QMetaObject::invokeMethod(view_, "select", Q_ARG(int, anchor), Q_ARG(int, cursor));
    }
}

void ConsoleModel::prepend_to_view(qsizetype from)
{
    const QString piece = text_.sliced(from, view_from_ - from);
    view_from_ = from;
    if (!document_)
        return;
    const int before = document_->characterCount();
    const qreal top = top_of(*document_, 0);
    insert_at(*document_, 0, piece);
    emit view_shifted(top_of(*document_, document_->characterCount() - before) - top);
}

void ConsoleModel::step_view_later()
{
    if (step_posted_ || (view_from_ == 0 && view_to_ == text_.size()))
        return;
    step_posted_ = true;
    QMetaObject::invokeMethod(this, &ConsoleModel::step_view, Qt::QueuedConnection);
}

void ConsoleModel::step_view()
{
    step_posted_ = false;
    if (view_to_ < text_.size())
        append_to_view(view_chunk_end(text_, view_to_));
    else if (view_from_ > 0)
        prepend_to_view(view_chunk_start(text_, view_from_));
    step_view_later();
}

}  // namespace vx
