#pragma once
// The phones relay's panel, below the local stream feed's in the side column: the switch, and
// while the phones are on and a link is known the link with Copy, its QR code with Save QR Code…
// and Reset Link… behind a confirmation; under them the relay's note, red when it is an error.
// Any change of the signed-in account after the panel first showed makes the relay check access
// at once. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "core/Signal.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace cantavo {

class StreamFeedRelay;

class StreamFeedRelayControls final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSwitch = "Phones (through the internet)";
    static constexpr int kCodeSide = 120;
    static constexpr int kCodePadding = 8;

    // The signed-in account as the panel watches it.
    struct Account {
        const Signal<>* changed = nullptr;
        // What tells one sign-in from another; none while signed out.
        std::function<std::optional<std::string>()> identity;
    };

    StreamFeedRelayControls(StreamFeedRelay& relay, Account account, QWidget* parent = nullptr);
    void refresh();

    // Where the QR code is saved: by default the save dialog.
    std::function<void(const QImage&)> saveImage;

    QCheckBox* onSwitch() const { return switch_; }
    QLabel* link() const { return link_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* code() const { return code_; }
    const std::optional<QImage>& codeImage() const { return image_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* note() const { return note_; }
    // The reset confirmation while it shows.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void confirmReset();
    void accountChanged();

    StreamFeedRelay& relay_;
    Account account_;
    std::optional<std::string> identity_;
    QCheckBox* switch_;
    QWidget* linkRows_;
    QLabel* link_;
    QPushButton* copy_;
    QLabel* code_;
    QPushButton* save_;
    QPushButton* reset_;
    QLabel* note_;
    QPointer<QMessageBox> confirmation_;
    std::optional<std::string> shownURL_;
    std::optional<QImage> image_;
    Connection relayChanged_;
    Connection accountWatch_;
};

}  // namespace cantavo
