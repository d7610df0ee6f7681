// Every user-facing text of the main window, the tray panel and the application, in one
// place. The texts are shown exactly as written here; those that name the desktop
// platform keep their macOS and Linux wordings side by side (texts::PlatformWording).
#pragma once

#include <QString>

#include "app/AppTexts.h"

namespace zelu::uitexts {

// Header and footer of the main window.
inline const QString appName = QStringLiteral("ZELU Desktop");
inline const texts::PlatformWording headerSubtitleTexts{QStringLiteral("همگامسازی هوشمند فضای ابری در macOS"),
                                                        QStringLiteral("همگامسازی هوشمند فضای ابری در لینوکس")};
inline const QString headerSubtitle = headerSubtitleTexts.shown();
inline const QString headerSyncing = QStringLiteral("در حال Sync");
inline const QString headerPaired = QStringLiteral("متصل");
inline const QString headerStopped = QStringLiteral("متوقف");
// The header's state while the window shows an error.
inline const QString headerError = QStringLiteral("خطا");
inline const texts::PlatformWording footerVersionTexts{QStringLiteral("ZELU Desktop 0.2.0 · macOS 13+"),
                                                       QStringLiteral("ZELU Desktop 0.2.0 · Linux")};
inline const QString footerVersion = footerVersionTexts.shown();
inline const QString footerTagline = QStringLiteral("Two-way sync · My Drive + Shared");

// Section: connection to the cloud.
inline const QString connectionSection = QStringLiteral("اتصال به فضای ابری");
inline const QString serverAddress = QStringLiteral("آدرس سرور");
inline const texts::PlatformWording deviceNameTexts{QStringLiteral("نام این مک"), QStringLiteral("نام این رایانه")};
inline const QString deviceName = deviceNameTexts.shown();
inline const QString saveServer = QStringLiteral("ذخیره سرور");
inline const QString connectedAccount = QStringLiteral("حساب متصل");
inline const QString accountFallback = QStringLiteral("متصل");
inline const QString spaceUsage = QStringLiteral("مصرف فضا");
inline const QString refreshShares = QStringLiteral("بهروزرسانی فهرست اشتراکها");
inline const QString disconnectDevice = QStringLiteral("قطع اتصال دستگاه");
inline const QString pairDevice = QStringLiteral("اتصال امن با SSO تیلوران");
inline const QString approvalCode = QStringLiteral("کد تأیید");
// The approval page beside the code, for when the browser does not open by itself.
inline const QString approvalAddress = QStringLiteral("نشانی تأیید");
inline const QString approvalAddressHint =
    QStringLiteral("اگر مرورگر خودکار باز نشد، این نشانی را در مرورگر باز کنید و کد بالا را وارد کنید.");

// Section: sync folders.
inline const QString foldersSection = QStringLiteral("پوشههای همگامسازی");
inline const QString targetSpace = QStringLiteral("فضای ابری مقصد");
inline const QString myDriveOption = QStringLiteral("My Drive شخصی");
inline const QString shareOptionOwner = QStringLiteral(" — ");
inline const QString shareOptionPermission = QStringLiteral(" · ");
inline const texts::PlatformWording remotePathPlaceholderTexts{
    QStringLiteral("مسیر پوشه مقصد در فضای ابری (مثلاً MacBook/Documents)"),
    QStringLiteral("مسیر پوشه مقصد در فضای ابری (مثلاً Laptop/Documents)")};
inline const QString remotePathPlaceholder = remotePathPlaceholderTexts.shown();
inline const QString addLocalFolder = QStringLiteral("افزودن پوشه محلی…");
inline const QString bindingCountSuffix = QStringLiteral(" اتصال");
inline const QString noFolders = QStringLiteral(
    "هنوز پوشهای متصل نشده است. یک فضای ابری انتخاب و پوشه محلی متناظر را اضافه کنید.");
inline const QString bindingMyDrive = QStringLiteral("My Drive شخصی");
inline const QString bindingWritableShare = QStringLiteral("اشتراک با امکان ویرایش");
inline const QString bindingReadOnlyShare = QStringLiteral("اشتراک فقط خواندنی");
inline const QString foldersHint = QStringLiteral(
    "میتوانید چند پوشه محلی را به مسیرهای جداگانه My Drive یا اشتراکها متصل کنید. مسیر مقصد ابری در صورت نیاز "
    "خودکار ساخته میشود؛ مجوزهای اشتراک عیناً رعایت میشوند.");

// Section: sync status.
inline const QString syncSection = QStringLiteral("وضعیت همگامسازی");
inline const QString statusLabel = QStringLiteral("وضعیت");
inline const QString lastRunLabel = QStringLiteral("آخرین اجرا");
inline const QString lastResultLabel = QStringLiteral("نتیجه آخرین اجرا");
inline const QString startAutoSync = QStringLiteral("شروع Sync خودکار");
inline const QString syncNow = QStringLiteral("همگامسازی همین حالا");
inline const QString stop = QStringLiteral("توقف");
// The transfer in flight: "در حال ارسال a.bin · 1.5 MB از 10 MB · 2 MB/s".
inline const QString transferSending = QStringLiteral("در حال ارسال ");
inline const QString transferReceiving = QStringLiteral("در حال دریافت ");
inline const QString transferOf = QStringLiteral(" از ");
inline const QString transferRateSuffix = QStringLiteral("/s");
// The pass's transfers: "۳ از ۱۲۰ فایل · 12 MB از 300 MB".
inline const QString passFilesOf = QStringLiteral("%1 از %2 فایل");

// Section: file status.
inline const QString fileStatusSection = QStringLiteral("وضعیت فایلها");
inline const QString noFileStatus =
    QStringLiteral("پس از اولین اجرا، وضعیت آخرین تغییرات فایلها در این بخش نمایش داده میشود.");
inline const QString lineSeparator = QStringLiteral(" · ");
// Below the list when the controller holds more lines than it shows.
inline const QString fileStatusShowsNewest = QStringLiteral("تنها %1 مورد تازهتر از %2 مورد نمایش داده شده است.");
inline const QString fileStatusOpen = QStringLiteral("باز کردن فایل یا پوشه آن");
// A line whose state contains this word is a conflict and gets the warning colour.
inline const QString conflictWord = QStringLiteral("تعارض");

// Section: what needs the user's attention.
inline const QString attentionSection = QStringLiteral("نیازمند توجه شما");
inline const QString attentionCloudVersion = QStringLiteral("نسخه فضای ابری: ");
inline const QString attentionKeptVersion = QStringLiteral("نسخه محلی نگهداریشده: ");
inline const QString attentionOpenFile = QStringLiteral("باز کردن فایل");
inline const QString attentionOpenCopy = QStringLiteral("باز کردن نسخه نگهداریشده");
inline const QString attentionOpenFolder = QStringLiteral("باز کردن پوشه");
inline const QString attentionDismiss = QStringLiteral("حذف از فهرست");
inline const QString attentionShowsNewest = QStringLiteral("%1 مورد تازهتر از %2 مورد نمایش داده شده است.");
// Above the form, so the list is never out of reach.
inline const QString attentionBanner = QStringLiteral("%1 مورد نیاز به توجه شما دارد.");
inline const QString attentionShow = QStringLiteral("نمایش");

// Section: system settings.
inline const texts::PlatformWording settingsSectionTexts{QStringLiteral("تنظیمات macOS"),
                                                         QStringLiteral("تنظیمات سیستم")};
inline const QString settingsSection = settingsSectionTexts.shown();
inline const texts::PlatformWording launchAtLoginTexts{QStringLiteral("اجرای خودکار هنگام ورود به macOS"),
                                                       QStringLiteral("اجرای خودکار هنگام ورود به سیستم")};
inline const QString launchAtLogin = launchAtLoginTexts.shown();
inline const texts::PlatformWording menuBarHintTexts{
    QStringLiteral("آیکون ZELU Desktop در نوار منوی مک باقی میماند و از همانجا میتوانید Sync را کنترل کنید."),
    QStringLiteral("آیکون ZELU Desktop در نوار سیستم (System Tray) باقی میماند و از همانجا میتوانید Sync را کنترل "
                   "کنید.")};
inline const QString menuBarHint = menuBarHintTexts.shown();

// Section: message.
inline const QString messageSection = QStringLiteral("پیام");

// Desktop notifications of the tray icon.
inline const QString noticeKeptTitle = QStringLiteral("نسخهای در پوشه بازیابی نگهداری شد");
inline const QString noticeKeptOthers = QStringLiteral(" و %1 فایل دیگر");
inline const QString noticeKeptIn = QStringLiteral(" از %1 در این پوشه است: ");
inline const QString noticeFailedTitle = QStringLiteral("همگامسازی %1 انجام نشد");
inline const QString noticeSkippedTitle = QStringLiteral("برخی مسیرهای %1 همگام نشد");
inline const QString noticeHeldTitle = QStringLiteral("کاری در %1 منتظر تأیید شماست");
inline const QString noticeShowAction = QStringLiteral("نمایش در برنامه");
inline const QString noticeOpenRecoveryAction = QStringLiteral("باز کردن پوشه بازیابی");

// Binding rows: the way to the versions a pass kept, to the folder itself, and how the
// binding is doing.
inline const QString openRecoveryFolder = QStringLiteral("پوشه بازیابی");
inline const QString openBindingFolder = QStringLiteral("باز کردن پوشه");
inline const QString bindingSyncingNow = QStringLiteral("در حال همگامسازی…");
inline const QString bindingLastPass = QStringLiteral("آخرین همگامسازی: %1");
inline const QString bindingNotSyncedYet = QStringLiteral("از زمان اجرای برنامه هنوز همگام نشده است");
inline const QString bindingSwitchedOff = QStringLiteral("همگامسازی این پوشه خاموش است");
inline const QString bindingSkipped = QStringLiteral("%1 مسیر همگام نشد");
// The tray panel's list of bindings, and the rest of them counted.
inline const QString panelMoreBindings = QStringLiteral("و %1 اتصال دیگر در پنجره اصلی");
// Binding rows that wait for the user: the engine's text above, the action that settles it.
inline const QString confirmFolderAction = QStringLiteral("تأیید پوشه");
inline const QString allowDeletionsAction = QStringLiteral("اجازه حذف");

// The tree of a binding's remote folders: a folder not ticked is not synced here.
inline const QString chooseFoldersAction = QStringLiteral("انتخاب پوشهها");
inline const QString remoteFoldersTitle = QStringLiteral("پوشههای همگام در این رایانه");
inline const QString remoteFoldersHint =
    QStringLiteral("پوشههایی که تیک ندارند در این رایانه دانلود نمیشوند و در فضای ابری میمانند.");
inline const QString remoteFoldersLoading = QStringLiteral("در حال دریافت فهرست پوشهها");
inline const QString remoteFoldersNone = QStringLiteral("این مقصد پوشهای ندارد.");
inline const QString remoteFoldersClose = QStringLiteral("بستن");
// The question before a folder whose local copy is here is left out; %1 is its path.
inline const QString leaveOutTitle = QStringLiteral("کنار گذاشتن پوشه در این رایانه");
inline const QString leaveOutQuestion = QStringLiteral("پوشه «%1» در این رایانه همگام نشود؟");
inline const QString leaveOutDetail = QStringLiteral(
    "نسخه محلی آن به پوشه بازیابی منتقل میشود و در فضای ابری چیزی پاک نمیشود.");
inline const QString leaveOutAction = QStringLiteral("کنار گذاشتن");

// Questions before removing a binding or disconnecting; %1 is the binding's cloud name
// or the account, %2 the local folder.
inline const QString confirmCancel = QStringLiteral("انصراف");
inline const QString removeFolderTitle = QStringLiteral("حذف پوشه از همگامسازی");
inline const QString removeFolderQuestion = QStringLiteral("پوشه «%1» از همگامسازی حذف شود؟");
inline const QString removeFolderDetail = QStringLiteral(
    "پوشه محلی %1 و فایلهای فضای ابری پاک نمیشوند؛ فقط از این پس با هم همگام نمیشوند.");
inline const QString removeFolderAction = QStringLiteral("حذف از همگامسازی");
inline const QString disconnectTitle = QStringLiteral("قطع اتصال دستگاه");
inline const QString disconnectQuestion = QStringLiteral("اتصال این دستگاه به حساب «%1» قطع شود؟");
inline const QString disconnectDetail = QStringLiteral(
    "همگامسازی متوقف میشود و برای ادامه باید دستگاه را دوباره متصل کنید. پوشههای همگامسازی و فایلها سر جای خود "
    "میمانند.");
inline const QString disconnectAction = QStringLiteral("قطع اتصال");

// The menu of a selectable text.
inline const QString copyText = QStringLiteral("کپی");
inline const QString selectAllText = QStringLiteral("انتخاب همه");
inline const QString copyPath = QStringLiteral("کپی مسیر");

// Tray panel.
inline const QString panelSyncing = QStringLiteral("در حال همگامسازی");
inline const QString panelPaired = QStringLiteral("متصل به فضای ابری");
inline const QString panelNotConnected = QStringLiteral("متصل نیست");
inline const QString panelStopSync = QStringLiteral("توقف همگامسازی");
inline const QString panelStartSync = QStringLiteral("شروع همگامسازی");
inline const QString panelOpenMainWindow = QStringLiteral("باز کردن پنجره اصلی");
inline const QString panelQuit = QStringLiteral("خروج از ZELU Desktop");

// Desktops without a system tray: the program then lives in its main window only.
inline const QString noTrayTitle = QStringLiteral("ZELU Desktop");
inline const QString noTrayMessage = QStringLiteral(
    "این میزکار نوار سیستم (System Tray) ندارد؛ ZELU Desktop فقط از همین پنجره کنترل میشود و با بستن آن، "
    "برنامه و همگامسازی پایان میگیرد.");

}  // namespace zelu::uitexts
