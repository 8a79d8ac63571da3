#pragma once
// One app per user: the first launch holds a lock in the runtime folder and
// listens on a local socket beside it; a later launch finds the lock, asks
// the first one over the socket to show its panel, and leaves. Claimed before
// the model exists, so a later launch reads and writes no state file.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tavro {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first,       // this is the only instance; it now answers later launches
        forwarded,   // another instance runs and has shown its panel
        unreachable, // another instance holds the lock but did not answer
    };

    // folder: where the lock and the socket live; $XDG_RUNTIME_DIR by default.
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultFolder();

    // How long a later launch waits for the first one to answer.
    Claim claim(std::chrono::milliseconds patience = std::chrono::seconds(5));

    // Run in the first instance for each later launch; returns whether the
    // panel is now shown.
    void setShowPanel(std::function<bool()> showPanel) { showPanel_ = std::move(showPanel); }

    QString socketPath() const;

private:
    bool askFirstToShow(std::chrono::milliseconds patience);
    void answer();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<bool()> showPanel_;
};

} // namespace tavro
