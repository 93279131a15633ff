#pragma once
// The stream feed panel of the main window's side column: the switch that serves the projector
// picture as a local web page for a streaming computer, the addresses to type into it, each with a
// Copy button, the failure of the feed server, and a note on where the address goes; and the
// viewer count beside the panel's title. Both read the stream feed and redraw when it changes.
#include <QWidget>

#include "core/Signal.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cantavo {

class StreamFeedState;

class StreamFeedControls final : public QWidget {
    Q_OBJECT
public:
    explicit StreamFeedControls(StreamFeedState& feed, QWidget* parent = nullptr);
    void refresh();

    QCheckBox* onSwitch() const { return switch_; }
    // The Copy button of each address row, in order.
    std::vector<QPushButton*> copyButtons() const;
    std::vector<QString> addresses() const;
    QLabel* noAddress() const { return noAddress_; }
    QLabel* failure() const { return failure_; }

private:
    StreamFeedState& feed_;
    QCheckBox* switch_;
    QLabel* noAddress_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* failure_;
    Connection changed_;
};

class StreamFeedViewersCount final : public QWidget {
    Q_OBJECT
public:
    explicit StreamFeedViewersCount(StreamFeedState& feed, QWidget* parent = nullptr);
    void refresh();
    QLabel* label() const { return label_; }

private:
    StreamFeedState& feed_;
    QLabel* label_;
    Connection changed_;
};

}  // namespace cantavo
