/*
 * Shows modal Qt dialogs and turns their outcome into plain values: a button index, a path, or
 * nullopt when the user backs out. The parent window is asked for anew at each dialog, so the
 * callback may return a different one each time or null. reveal differs in that it hands a folder
 * to the desktop and reports nothing back.
 */
#include "session/views/QtCorrectionDialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::filesystem::path pathOf(const QString& text) { return std::filesystem::path(text.toStdString()); }

}  // namespace

QtCorrectionDialogs::QtCorrectionDialogs(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

// Returns the index into `buttons`, not the place on screen, which Qt chooses by role and
// platform. An empty list shows a lone OK and returns 0.
int QtCorrectionDialogs::alert(const std::string& message, const std::string& informative,
                               const std::vector<std::string>& buttons) {
    QMessageBox box(parent_ ? parent_() : nullptr);
    box.setIcon(QMessageBox::Information);
    box.setText(q(message));
    box.setInformativeText(q(informative));
    const std::vector<std::string> names = buttons.empty() ? std::vector<std::string>{"OK"} : buttons;
    std::vector<QPushButton*> added;
    for (const auto& name : names) {
        // The exact text "Cancel" decides the role, the Escape key and the answer to closing the
        // box; a translated label would be treated as an accepting button.
        auto role = name == "Cancel" ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        added.push_back(box.addButton(q(name), role));
    }
    // The first button answers Return; Cancel, or the only button, answers Escape.
    box.setDefaultButton(added.front());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "Cancel") box.setEscapeButton(added[i]);
    }
    if (added.size() == 1) box.setEscapeButton(added.front());
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    }
    // Closed without a button: the cancel button's answer, else the last one's.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "Cancel") return static_cast<int>(i);
    }
    // Two buttons without a Cancel give 1 here, a single one gives 0.
    return static_cast<int>(added.size()) - 1;
}

std::optional<std::filesystem::path> QtCorrectionDialogs::chooseFolder(const std::string& title,
                                                                       const std::string& message,
                                                                       const std::string& prompt,
                                                                       const std::filesystem::path& startIn) {
    QFileDialog dialog(parent_ ? parent_() : nullptr, q(title), q(startIn.string()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, q(prompt));
    dialog.setToolTip(q(message));
    // The check for an empty selection guards the front() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return pathOf(dialog.selectedFiles().front());
}

std::optional<std::filesystem::path> QtCorrectionDialogs::saveFile(const std::string& title, const std::string& name) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Only picks a path, suggesting `name` on the desktop; nothing is written. An empty string
    // means the user cancelled.
    const QString chosen =
        QFileDialog::getSaveFileName(parent_ ? parent_() : nullptr, q(title), desktop + "/" + q(name));
    if (chosen.isEmpty()) return std::nullopt;
    return pathOf(chosen);
}

void QtCorrectionDialogs::reveal(const std::filesystem::path& file) {
    // Opens the containing folder; the file itself is not selected in it.
    QDesktopServices::openUrl(QUrl::fromLocalFile(q(file.parent_path().string())));
}

}  // namespace cantavo
