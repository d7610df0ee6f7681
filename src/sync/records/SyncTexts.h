// Every user-facing text of the sync engine, in one place.
#pragma once

#include <cstddef>
#include <string>

namespace zelu::texts {

// Status lines of a pass: state, then detail.
inline const std::string kindConflict = "تعارض نوع";
inline const std::string kindConflictDetail = "نسخه محلی در پوشه بازیابی نگهداری شد";
inline const std::string folderDownload = "دانلود پوشه";
inline const std::string folderUpload = "آپلود پوشه";
inline const std::string inSync = "همگام";
inline const std::string localOnly = "فقط محلی";
inline const std::string localOnlyDetail = "این اشتراک فقط خواندنی است";
inline const std::string uploaded = "آپلود شد";
inline const std::string downloaded = "دانلود شد";
inline const std::string initialConflict = "تعارض اولیه";
inline const std::string initialConflictDetail = "نسخه محلی حفظ و نسخه فضای ابری دریافت شد";
inline const std::string conflict = "تعارض";
inline const std::string conflictDetail = "هر دو نسخه تغییر کرده بودند؛ نسخه محلی در بازیابی نگهداری شد";
inline const std::string accessConflict = "تعارض دسترسی";
inline const std::string accessConflictDetail = "اشتراک فقط خواندنی است؛ تغییر محلی در بازیابی نگهداری شد";
inline const std::string restored = "بازیابی شد";
inline const std::string restoredReadOnlyDetail = "حذف محلی به فضای اشتراکی منتقل نمیشود";
inline const std::string restoredNewerDetail = "نسخه جدید فضای ابری دریافت شد";
inline const std::string movedToTrash = "به زبالهدان منتقل شد";
inline const std::string deletedFromCloud = "حذف از ابر";
inline const std::string deletionConflict = "تعارض حذف";
inline const std::string deletionConflictDetail = "فایل محلی در پوشه بازیابی نگهداری شد";
inline const std::string folderRestore = "بازیابی پوشه";
inline const std::string folderRestoreDetail = "اشتراک فقط خواندنی است";
inline const std::string folderMovedToTrash = "پوشه به زبالهدان منتقل شد";
inline const std::string folderDeletionConflict = "تعارض حذف پوشه";
inline const std::string folderDeletionConflictDetail = "پوشه محلی در بازیابی نگهداری شد";

// What a pass left out, counted, not named: one line for each reason, with the count as
// its detail. A local item at a remote folder this computer leaves out gets a line of its
// own: it is not uploaded until the folder is synced here again or the item goes.
inline const std::string leftOutByPatterns = "کنار گذاشته با الگوها";
inline const std::string leftOutBySelection = "کنار گذاشته با انتخاب پوشهها";
inline std::string pathCount(std::size_t count) { return std::to_string(count) + " مسیر"; }
inline const std::string excludedHere = "پوشه کنار گذاشته";
inline const std::string excludedHereDetail = "این پوشه در این رایانه همگام نمیشود؛ مورد محلی آپلود نشد";

// The local root and paths inside it.
inline std::string localRootMissing(const std::string& folder) {
    return "پوشه محلی «" + folder + "» پیدا نشد؛ شاید دیسک آن جدا شده باشد. همگام سازی انجام نشد.";
}
inline std::string localRootNotFolder(const std::string& folder) {
    return "مسیر محلی «" + folder + "» پوشه نیست. همگام سازی انجام نشد.";
}
inline std::string localRootIsLink(const std::string& folder, const std::string& target) {
    return "مسیر محلی «" + folder + "» یک پیوند نمادین است" + (target.empty() ? "" : " به «" + target + "»") +
           "، نه یک پوشه؛ همگام سازی از پیوند پیروی نمیکند و هیچ تغییری در دو طرف داده نشد. "
           "پوشه را سر جایش برگردانید، یا خود پوشه مقصد پیوند را به جای این مسیر متصل کنید.";
}
inline std::string localRootUnreadable(const std::string& folder) {
    return "پوشه محلی «" + folder + "» خوانده نشد. همگام سازی انجام نشد.";
}
// The folder at the bound path is not the binding's, or looks like an empty mount point.
inline std::string boundFolderReplaced(const std::string& folder) {
    return "پوشه «" + folder + "» دیگر همان پوشهای نیست که این اتصال با آن همگام بود؛ شاید جابه جا شده یا "
           "پوشه دیگری جای آن را گرفته است. هیچ تغییری در دو طرف داده نشد. اگر همین پوشه درست است، آن را "
           "تأیید کنید (دکمه «تأیید پوشه» در فهرست پوشهها، یا zelu folders rebind)؛ وگرنه پوشه درست را سر جایش برگردانید.";
}
inline std::string boundFolderLooksEmpty(const std::string& folder) {
    return "پوشه «" + folder + "» خالی است، در حالی که پیش از این فایل داشت؛ شاید دیسک یا پوشه شبکهای آن وصل نیست. "
           "هیچ تغییری در دو طرف داده نشد. دیسک را وصل کنید؛ اگر پوشه را خودتان خالی کردهاید، آن را تأیید کنید "
           "(دکمه «تأیید پوشه» در فهرست پوشهها، یا zelu folders rebind).";
}
inline std::string unsafeLocalPath(const std::string& path) {
    return "مسیر «" + path + "» از پوشه همگام بیرون میرود یا از یک پیوند نمادین میگذرد؛ کاری روی آن انجام نشد.";
}

// A file edited while its upload read it; the next pass uploads the new version.
inline std::string uploadSourceChanged(const std::string& path) {
    return "فایل «" + path + "» هنگام آپلود تغییر کرد؛ همگام سازی بعدی نسخه تازه را آپلود میکند.";
}

// Chunk values of an upload that cannot be used.
inline std::string unusableUploadChunks(const std::string& path) {
    return "سرور اندازه یا تعداد بخشهای نامعتبری برای آپلود «" + path + "» فرستاد.";
}

// A path from the service that could name something outside the bound folder; the
// pass leaves it out and shows this line for it.
inline const std::string unsafeRemotePath = "مسیر نامعتبر";
inline const std::string unsafeRemotePathDetail = "این مسیر فضای ابری از پوشه همگام بیرون میرود و همگام نشد";
inline const std::string unsendableRemoteETagDetail = "نسخه این مورد در فضای ابری نویسه نامعتبر دارد و همگام نشد";
inline const std::string controlCharacterRemoteDetail = "نام این مورد در فضای ابری نویسه کنترلی دارد و همگام نشد";

// A local name the client never sends: the line's detail, by what is wrong with it.
inline const std::string controlCharacterNameDetail =
    "نام این مورد نویسه کنترلی (مثل شکست خط یا تب) دارد؛ چنین نامی به فضای ابری فرستاده نمیشود";
inline const std::string notUTF8NameDetail =
    "نام این مورد UTF-8 معتبر نیست؛ چنین نامی به فضای ابری فرستاده نمیشود";
inline const std::string noNameDetail = "این نام به فضای ابری فرستاده نمیشود";

// A path that fails for a reason that will not pass by itself is left out of the pass,
// with a line naming the reason; the pass's error counts such paths.
inline const std::string pathSkipped = "همگام نشد";
inline const std::string nameRefusedDetail = "سیستم فایل محلی این نام را نمیپذیرد";
inline const std::string pathTooLongDetail = "این مسیر برای سیستم فایل محلی بیش از حد طولانی یا عمیق است";
inline const std::string kindsClashDetail = "فضای ابری در این مسیر هم فایل دارد و هم پوشه";
inline const std::string noAccessDetail = "مورد محلی خوانده یا نوشته نمیشود؛ دسترسی آن را بررسی کنید";
inline const std::string linkInTheWayDetail = "یک پیوند نمادین محلی سر راه این مسیر است";
inline const std::string otherKindInTheWayDetail = "یک مورد محلی از نوع دیگر سر راه این مسیر است";
inline std::string pathsSkipped(std::size_t count, const std::string& firstReason) {
    return std::to_string(count) + " مسیر همگام نشد؛ نخستین علت: «" + firstReason +
           "». علت هر یک در فهرست وضعیت فایلها آمده است.";
}
// A path that failed in an earlier pass and waits before it is tried again: its last
// failure's text, and when it will be tried.
inline const std::string retryLaterLead = " (تلاش دوباره: ";
inline std::string retryLater(const std::string& detail, long long seconds) {
    const std::string when = seconds < 60 ? "کمتر از یک دقیقه دیگر" : std::to_string((seconds + 59) / 60) + " دقیقه دیگر";
    return detail + retryLaterLead + when + ")";
}

// Deletions held back as too many (the state; then how many, and what to do).
inline const std::string deletionsHeld = "حذفها نگه داشته شد";
inline std::string deletionsHeldDetail(std::size_t held, std::size_t files) {
    return std::to_string(held) + " فایل از " + std::to_string(files) +
           " فایل این پوشه حذف میشد؛ برای احتیاط هیچ یک حذف نشد و باقی تغییرها انجام شد. اگر این حذفها درست است، "
           "اجازه دهید (دکمه «اجازه حذف» در فهرست پوشهها، یا zelu folders allow-deletions)؛ وگرنه فایلها را برگردانید.";
}

// Another program is syncing the binding; this one leaves it for this cycle.
inline const std::string bindingBusy =
    "این پوشه را برنامه دیگری همین حالا همگام میکند؛ این بار از آن گذشتیم و در چرخه بعد دوباره امتحان میشود.";

// The manifest, the record of what was in sync after the last pass, could not be read.
inline const std::string syncRecord = "سابقه همگام سازی";
inline const std::string syncRecordFellBackDetail =
    "فایل سابقه همگام سازی این پوشه آسیب دیده بود؛ نسخه سالم قبلی آن به کار رفت";
inline const std::string syncRecordLostDetail =
    "فایل سابقه همگام سازی این پوشه آسیب دیده بود و نسخه سالمی از آن نمانده بود؛ این بار چیزی حذف نشد، "
    "ولی فایلهایی که پیش از این حذف کرده بودید ممکن است دوباره ظاهر شوند";

}  // namespace zelu::texts
