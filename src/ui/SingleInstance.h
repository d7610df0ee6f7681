// SingleInstance: keeps one running copy of the program per user. The first copy listens
// on a local socket whose name is derived from the user; a later copy finds it, asks it
// to show its window and is told to quit.
//
//   SingleInstance instance(singleInstanceName());
//   if (instance.notifyRunningInstance()) return 0;   // the other copy comes forward
//   instance.listen();
//   connect(&instance, &SingleInstance::activationRequested, window, &ContentView::bringForward);
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zelu {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another copy answered and was asked to come forward.
    bool notifyRunningInstance();
    // Starts answering later copies; false when the name cannot be taken.
    bool listen();

signals:
    void activationRequested();

private:
    void readRequest();

    QString name_;
    QLocalServer* server_ = nullptr;
};

// A per-user socket name, so two users of one computer each get their own copy.
QString singleInstanceName();

}  // namespace zelu
