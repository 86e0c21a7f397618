#pragma once

#include <QPalette>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch/build_choice.h"
#include "platform/result.h"

class QFileDialog;
class QWindow;

namespace vx {

// What an open-file dialog for one existing file is asked: its start folder, its filters (none:
// every file) and the window's palette, so it does not stand out light over the dark window.
struct FileDialogRequest {
    std::string start_folder;
    std::vector<FileFilter> filters;
    QPalette palette;
    // The window the dialog stands over, if any.
    QWindow* parent = nullptr;
    // Runs the event loop until `answered` holds, or ends earlier (the launcher closing): then
    // the dialog closes unanswered. None: the dialog is modal and waits in a loop of its own.
    std::function<void(const std::function<bool()>& answered)> wait;
};

// Shows the dialog and waits for the user: the chosen path, nullopt when the user cancelled (or
// the wait ended first), an error when the dialog failed. Runs on the UI thread.
using FileDialog = std::function<Result<std::optional<std::string>>(const FileDialogRequest&)>;

// Qt's open-file dialog.
Result<std::optional<std::string>> qt_file_dialog(const FileDialogRequest& request);

// Qt's dialog as qt_file_dialog() sets it up, not yet shown (the screenshot tool shows it).
std::unique_ptr<QFileDialog> make_qt_file_dialog(const FileDialogRequest& request);

}  // namespace vx
