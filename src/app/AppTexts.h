// Every user-facing text of the application controller, in one place.
#pragma once

#include <string>

#include <QString>
#include <QtGlobal>

#include "sync/watch/ChangeWatcher.h"

namespace zelu::texts {

// A text that names the desktop platform, with the macOS wording and the Linux one side
// by side in this catalogue; shown() is the wording of the platform the program is built
// for, so a macOS build shows the macOS texts unchanged.
struct PlatformWording {
    QString macOS;
    QString linuxDesktop;
    // The choice is made at compile time, and every build other than macOS gets the Linux wording.
    // The result refers to a member, so it must not outlive the PlatformWording object it came
    // from.
    const QString& shown() const {
#ifdef Q_OS_MACOS
        return macOS;
#else
        return linuxDesktop;
#endif
    }
};

// Start-up and pairing.
inline const QString connectFirstStatus = QStringLiteral("برای اتصال، حساب ZELU را تأیید کنید.");
inline const QString noSyncYet = QStringLiteral("هنوز همگامسازی انجام نشده");
inline const PlatformWording fallbackDeviceNames{QStringLiteral("Mac"), QStringLiteral("Linux")};
// Copies the chosen wording during initialization, so it has to stay below fallbackDeviceNames:
// inline variables of this header are initialized in the order they are defined.
inline const QString fallbackDeviceName = fallbackDeviceNames.shown();
inline const QString pairedAtStartup = QStringLiteral("دستگاه به حساب ZELU متصل است.");
inline const QString invalidVerificationLink = QStringLiteral("لینک تأیید دستگاه معتبر نیست.");
// Promises that the program connects by itself after the approval, so whoever shows this must keep
// checking for the approval without another click.
inline const QString approvalLinkOpened =
    QStringLiteral("لینک تأیید در مرورگر باز شد. پس از تأیید، برنامه خودکار متصل میشود.");
inline const QString approvalAlreadyUsed = QStringLiteral("تأیید قبلاً مصرف شده است؛ اتصال را دوباره آغاز کنید.");
inline const QString pairingSucceeded = QStringLiteral("اتصال با موفقیت انجام شد.");
inline const QString pairingTimedOut = QStringLiteral("زمان تأیید دستگاه تمام شد. دوباره تلاش کنید.");
inline const QString pairingCancelled = QStringLiteral("درخواست اتصال لغو شد.");
inline const QString pairingFailed = QStringLiteral("اتصال انجام نشد.");
inline const QString disconnected = QStringLiteral("دستگاه از حساب خارج شد.");

// Account and shares.
inline const QString quotaSeparator = QStringLiteral(" از ");
inline const QString tokenInvalid = QStringLiteral("توکن دستگاه معتبر نیست یا دسترسی آن لغو شده است.");
// Ends in a colon and a space because the reason is appended straight after it; the other prefixes
// and lead-ins in this catalogue keep the same ending.
inline const QString sharesFetchFailedPrefix = QStringLiteral("فهرست فایلهای اشتراکی دریافت نشد: ");

// Folder bindings.
inline const QString myDriveLabel = QStringLiteral("My Drive");
inline const QString chooserTitle = QStringLiteral("انتخاب پوشه محلی برای همگامسازی");
inline const QString chooserMessage = QStringLiteral("این پوشه به فضای انتخابشده در ZELU متصل میشود.");
inline const QString connectDeviceFirst = QStringLiteral("ابتدا دستگاه را به حساب ZELU متصل کنید.");
inline const QString localOverlap = QStringLiteral("این پوشه با یکی از مسیرهای همگامسازی فعلی همپوشانی دارد.");
// States a rule of bindings: a share that is a single file takes an empty remote path.
inline const QString sharedFileNeedsEmptyPath =
    QStringLiteral("برای اشتراک یک فایل، مسیر مقصد ابری باید خالی باشد.");
// Names Documents and Photos as examples of separate remote paths, since two bindings may not
// overlap in the cloud.
inline const QString remoteOverlap = QStringLiteral(
    "مسیر مقصد ابری با یکی از اتصالهای قبلی همپوشانی دارد. برای چند پوشه، مسیرهای جداگانه مثل Documents و Photos "
    "انتخاب کنید.");
inline const QString folderAdded = QStringLiteral("پوشه جدید به فهرست همگامسازی اضافه شد.");
inline const QString noRecoveryFolder = QStringLiteral("هنوز نسخهای در پوشه بازیابی این اتصال نگهداری نشده است.");
inline const QString bindingFolderMissing = QStringLiteral("پوشه محلی این اتصال پیدا نشد؛ شاید دیسک آن جدا شده باشد.");
inline const QString attentionItemGone = QStringLiteral("این مورد دیگر در پوشه محلی پیدا نمیشود.");

// Remote folders left out of one computer.
inline const QString invalidExcludedFolder = QStringLiteral("مسیر پوشه فضای ابری معتبر نیست.");
inline const QString folderExcluded = QStringLiteral("این پوشه در این رایانه همگام نمیشود.");
inline const QString folderIncluded = QStringLiteral("این پوشه دوباره در این رایانه همگام میشود.");
// A function and not a prefix, because the path stands inside the sentence between quotation
// marks. The text asks the user to confirm that the local copy moves to the recovery folder before
// the remote folder is left out.
inline QString localCopyNeedsConfirmation(const QString& path) {
    return QStringLiteral("نسخه محلی «") + path +
           QStringLiteral("» در این رایانه هست. برای کنار گذاشتن پوشه، انتقال آن به پوشه بازیابی را تأیید کنید.");
}
inline QString notExcluded(const QString& path) {
    return QStringLiteral("پوشه «") + path + QStringLiteral("» در این رایانه کنار گذاشته نشده است.");
}
// The reason closes the sentence and gets no full stop here, so it is shown exactly as passed in.
inline QString localCopyNotMoved(const QString& reason) {
    return QStringLiteral("نسخه محلی به پوشه بازیابی منتقل نشد: ") + reason;
}

// Scheduler.
inline const QString bindFolderFirst =
    QStringLiteral("ابتدا حداقل یک پوشه محلی را به My Drive یا یک اشتراک متصل کنید.");
inline const QString autoSyncOn = QStringLiteral("همگامسازی خودکار فعال است.");
inline const QString syncStopped = QStringLiteral("همگامسازی متوقف شد.");
inline const QString connectFirstShort = QStringLiteral("ابتدا دستگاه را متصل کنید.");
inline const QString noEnabledFolder = QStringLiteral("هیچ پوشه فعالی برای همگامسازی انتخاب نشده است.");
// Tells the user that the next cycle tries again, so it suits failures after which the scheduler
// keeps running.
inline const QString passFailedStatus =
    QStringLiteral("اتصال یا مجوز همگامسازی برقرار نشد؛ در چرخه بعدی دوباره تلاش میشود.");
inline QString engineBuildFailed(const QString& remoteName) {
    return QStringLiteral("ساخت موتور همگامسازی برای ") + remoteName + QStringLiteral(" ناموفق بود.");
}
inline QString passSucceeded(const QString& remoteName) {
    return QStringLiteral("همگامسازی ") + remoteName + QStringLiteral(" با موفقیت انجام شد.");
}
// Confirming a folder syncs nothing at that moment: the text says the next pass compares it with
// this binding's history.
inline QString folderConfirmed(const QString& remoteName) {
    return QStringLiteral("پوشه ") + remoteName +
           QStringLiteral(" تأیید شد؛ همگام سازی بعدی آن را با سابقه این اتصال مقایسه میکند.");
}
// Worded for the next pass as well; the held deletions have not been carried out when this is
// shown.
inline QString heldDeletionsAllowed(const QString& remoteName) {
    return QStringLiteral("حذفهای نگه داشته ") + remoteName + QStringLiteral(" در همگام سازی بعدی انجام میشود.");
}
inline const QString noHeldDeletions = QStringLiteral("حذفی برای این پوشه نگه داشته نشده است.");
// Puts the binding's name before a text that does not say which folder it is about: "Docs" and
// "done" give "Docs: done".
inline QString scoped(const QString& remoteName, const QString& text) { return remoteName + QStringLiteral(": ") + text; }

// Watching bound folders for changes: why a folder waits for the pause instead.
inline QString watchProblem(WatchProblem problem, const QString& folder, const QString& detail) {
    // Starts with a space because it follows a finished sentence. The 30 seconds are written into
    // the text, so a change to the scheduler's pause has to be repeated here.
    const QString onPause = QStringLiteral(" این پوشه هر 30 ثانیه همگام میشود.");
    switch (problem) {
        // The system's limit on watches is the whole explanation, so detail is not used in this
        // case.
        case WatchProblem::watchLimit:
            return QStringLiteral("تغییرات پوشه «") + folder +
                   QStringLiteral("» پایش نمیشود: سقف پایش پوشهها در سیستم پر است.") + onPause;
        // Here detail names the network file system and is placed between parentheses without a
        // check, so the caller has to supply it.
        case WatchProblem::noEvents:
            return QStringLiteral("پوشه «") + folder + QStringLiteral("» روی سیستم فایل شبکه (") + detail +
                   QStringLiteral(") است و تغییرات آن گزارش نمیشود.") + onPause;
        // Leaves out the sentence about the 30-second pause: some events were lost, and the text
        // announces one full sync to make up for them.
        case WatchProblem::overflow:
            return QStringLiteral("برخی رویدادهای تغییر پوشه «") + folder +
                   QStringLiteral("» از دست رفت؛ یک همگامسازی کامل انجام میشود.");
        // Both cases leave the switch for the general text below. Naming them instead of using a
        // default label lets the compiler warn when a new WatchProblem has no wording.
        case WatchProblem::none:
        case WatchProblem::failed:
            break;
    }
    // The parentheses appear only when there is a detail: "denied" gives " (denied)." after the
    // sentence, and an empty detail gives just the full stop.
    return QStringLiteral("تغییرات پوشه «") + folder + QStringLiteral("» پایش نمیشود") +
           (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")) + QStringLiteral(".") +
           onPause;
}

// Launch at login.
inline const PlatformWording loginItemNeedsApprovalTexts{
    QStringLiteral("macOS هنوز اجرای خودکار را فعال نکرده است؛ وضعیت Login Items را در System Settings بررسی کنید."),
    QStringLiteral("سیستم هنوز اجرای خودکار را فعال نکرده است؛ برنامههای آغازین را در تنظیمات میزکار بررسی کنید.")};
// Must stay below loginItemNeedsApprovalTexts, for the same initialization order as the device
// names.
inline const QString loginItemNeedsApproval = loginItemNeedsApprovalTexts.shown();
inline const QString loginItemFailedPrefix = QStringLiteral("تنظیم اجرای خودکار ناموفق بود: ");

// Menu-bar symbols.
inline const QString symbolWarning = QStringLiteral("exclamationmark.triangle.fill");
// The symbol values are SF Symbols identifiers and not wording, so they must be kept letter for
// letter and never translated.
inline const QString symbolSyncing = QStringLiteral("arrow.triangle.2.circlepath");
inline const QString symbolReady = QStringLiteral("icloud.fill");
inline const QString symbolIdle = QStringLiteral("icloud.slash");

// Shown for a failure that carries no description of its own (not an std::exception).
inline const QString unknownError = QStringLiteral("خطای ناشناخته");
// Before an error text that has no Persian in it.
inline const QString serverMessageLeadIn = QStringLiteral("پیام سرور: ");
// Tells a reply that could not be read apart from a message the server sent itself, which has its
// own lead-in above.
inline const QString unreadableReplyLeadIn = QStringLiteral("پاسخ سرور خوانده نشد: ");
inline const QString errorLeadIn = QStringLiteral("پیام خطا: ");

}  // namespace zelu::texts
