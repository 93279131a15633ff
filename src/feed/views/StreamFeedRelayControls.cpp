/*
 * Builds the panel's widgets once and from then on shows the relay's state through refresh(),
 * which runs at the end of construction and whenever relay_.changed is emitted. Clicks go to the
 * relay or to the clipboard and the dialogs, and the panel takes its state back from the relay. A
 * new account identity makes the relay recheck access before the panel is refreshed. The link
 * text, image_ and shownURL_ are replaced together, so Copy and Save QR Code… act on the same
 * link.
 */
#include "feed/views/StreamFeedRelayControls.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "feed/StreamFeedRelay.h"
#include "feed/views/StreamFeedQR.h"

namespace cantavo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A text button the style would keep 80 wide gives way down to its text in the narrow column.
void fitToText(QPushButton* button) {
    // An explicit minimum takes precedence over the button's own minimum size hint, so the layout
    // may shrink it to the text plus one font height on each side.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                            2 * button->fontMetrics().height());
}

}  // namespace

StreamFeedRelayControls::StreamFeedRelayControls(StreamFeedRelay& relay, Account account, QWidget* parent)
    : QWidget(parent), relay_(relay), account_(std::move(account)) {
    saveImage = [this](const QImage& image) { StreamFeedQR::save(image, this); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    switch_ = new QCheckBox(kSwitch, this);
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { relay_.setPhonesOn(on); });
    column->addWidget(switch_);

    linkRows_ = new QWidget(this);
    auto* rows = new QVBoxLayout(linkRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(0);
    link_ = new QLabel(linkRows_);
    link_->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The family stays the system's fixed one while the size follows the panel: a 10 point panel
    // font gives 8.5.
    mono.setPointSizeF(scaled(font(), 0.85).pointSizeF());
    link_->setFont(mono);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link_->setWordWrap(true);
    QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The new policy replaces the label's own, including the flag word wrap had set; without it
    // the layout would not ask how tall the wrapped link is at its width.
    wide.setHeightForWidth(true);
    link_->setSizePolicy(wide);
    // Room for three lines; a longer link is cut off on screen, but Copy still takes the whole
    // text.
    link_->setMaximumHeight(3 * link_->fontMetrics().lineSpacing() + 2);
    linkRow->addWidget(link_, 1, Qt::AlignTop);
    linkRow->addSpacing(8);
    copy_ = new QPushButton("Copy", linkRows_);
    fitToText(copy_);
    connect(copy_, &QPushButton::clicked, this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(link_->text());
    });
    linkRow->addWidget(copy_, 0, Qt::AlignTop);
    rows->addLayout(linkRow);

    code_ = new QLabel(linkRows_);
    code_->setAccessibleName("QR code for the phone link");
    // 136 square: the 120 of the code and 8 of white on each side, since the image itself has no
    // margin.
    code_->setFixedSize(kCodeSide + 2 * kCodePadding, kCodeSide + 2 * kCodePadding);
    code_->setAlignment(Qt::AlignCenter);
    code_->setStyleSheet("QLabel { background: white; border-radius: 6px; }");
    rows->addWidget(code_, 0, Qt::AlignLeft);
    save_ = new QPushButton("Save QR Code…", linkRows_);
    fitToText(save_);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Both are looked up at the click: image_ is empty when the link could not be encoded, and
        // saveImage can be replaced after construction.
        if (image_ && saveImage) saveImage(*image_);
    });
    rows->addWidget(save_, 0, Qt::AlignLeft);
    reset_ = new QPushButton("Reset Link…", linkRows_);
    fitToText(reset_);
    connect(reset_, &QPushButton::clicked, this, [this] { confirmReset(); });
    rows->addWidget(reset_, 0, Qt::AlignLeft);
    column->addWidget(linkRows_);

    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(scaled(note_->font(), 0.92));
    column->addWidget(note_);
    column->addStretch(1);

    // Read before watching for changes, so that the first report is compared with the account the
    // panel started with and does not count as a new sign-in.
    if (account_.identity) identity_ = account_.identity();
    if (account_.changed) accountWatch_ = account_.changed->connect([this] { accountChanged(); });
    relayChanged_ = relay_.changed.connect([this] { refresh(); });
    refresh();
}

// Only a change of the account counts, not every change the account reports.
void StreamFeedRelayControls::accountChanged() {
    auto now = account_.identity ? account_.identity() : std::nullopt;
    // Signed out before and after also compares equal, as both are empty.
    if (now == identity_) return;
    // Stored before the recheck, so a report arriving during it is compared with the new identity.
    identity_ = std::move(now);
    relay_.recheckAccess();
    refresh();
}

void StreamFeedRelayControls::confirmReset() {
    // The pointer becomes null by itself once the closed box is deleted, which lets the next click
    // ask again.
    if (confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle("Reset the phone link?");
    box->setTextFormat(Qt::PlainText);
    box->setText("Reset the phone link?");
    box->setInformativeText("The old link stops working.");
    QPushButton* reset = box->addButton("Reset Link", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so a stray Enter or Escape leaves the link
    // alone.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* clicked) {
        if (clicked == reset) relay_.resetLink();
    });
    confirmation_ = box;
    // Returns at once; the answer arrives through buttonClicked.
    box->open();
}

void StreamFeedRelayControls::refresh() {
    const bool on = relay_.phonesOn();
    {
        // Without the blocker, setChecked() would emit toggled and send the relay's own state back
        // to it through setPhonesOn().
        const QSignalBlocker block(switch_);
        switch_->setChecked(on);
    }
    const auto& url = relay_.publicURL();
    const bool showLink = on && url.has_value();
    // The code is made again only for a different link. Turning the phones off just hides the
    // rows, so the same link comes back without new encoding.
    if (showLink && url != shownURL_) {
        shownURL_ = url;
        link_->setText(q(*url));
        image_ = StreamFeedQR::image(*url);
        if (image_) {
            // The picture is scaled to device pixels: at a ratio of 2 it has 240 pixels and is
            // still laid out as 120. The fast transformation keeps module edges hard, where
            // smoothing would add grey.
            const qreal ratio = devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(
                image_->scaled(QSize(kCodeSide, kCodeSide) * ratio, Qt::KeepAspectRatio, Qt::FastTransformation));
            pixmap.setDevicePixelRatio(ratio);
            code_->setPixmap(pixmap);
        } else {
            code_->clear();
        }
    }
    linkRows_->setVisible(showLink);
    code_->setVisible(showLink && image_.has_value());
    save_->setVisible(showLink && image_.has_value());

    const auto note = relay_.panelNote();
    note_->setVisible(note && !note->empty());
    note_->setText(note ? q(*note) : QString());
    if (relay_.noteIsError()) {
        note_->setStyleSheet("QLabel { color: #d70015; }");
    } else {
        // The red style sheet has to go first, or its colour would override the palette role.
        note_->setStyleSheet(QString());
        note_->setForegroundRole(QPalette::PlaceholderText);
    }
}

}  // namespace cantavo
