// Every user-facing text of the service client, in one place.
#pragma once

#include <string>

namespace zelu::texts {

// Fixed texts are constants, defined inline so that all translation units share one object; texts
// that carry a number are functions that build a new string at each call.
inline const std::string invalidServer = "آدرس سرور باید یک URL معتبر HTTPS باشد.";
inline const std::string invalidAPIAddress = "آدرس API معتبر نیست.";
inline const std::string urlBuildFailed = "ساخت URL ناموفق بود.";
inline const std::string invalidReply = "پاسخ سرور معتبر نیست.";
inline const std::string invalidDownloadReply = "پاسخ دانلود معتبر نیست.";

// std::to_string writes plain ASCII digits without grouping, so 503 ends the text as "HTTP 503".
inline std::string serverError(long status) { return "خطای سرور: HTTP " + std::to_string(status); }
inline std::string downloadFailed(long status) {
    return "دانلود ناموفق بود (HTTP " + std::to_string(status) + ").";
}
// A download whose body was not the size the listing gave; nothing of it is kept.
inline std::string downloadLengthMismatch(long long received, long long listed) {
    // The received size comes first and the listed size second, in the order of the parameters;
    // both are long long, so swapped arguments would compile and give a wrong text.
    return "سرور " + std::to_string(received) + " بایت فرستاد، در حالی که اندازه این فایل در فهرست " +
           std::to_string(listed) + " بایت بود؛ فایل دریافت نشد.";
}
inline std::string downloadTooLong(long long listed) {
    // Names the listed size alone, as the limit that the body went past.
    return "سرور بیش از " + std::to_string(listed) + " بایتی که اندازه این فایل در فهرست بود فرستاد؛ فایل دریافت نشد.";
}
inline std::string chunkUploadFailed(long long index, long status) {
    // The index is shown exactly as passed: a caller that counts from 0 gets "0" for its first
    // chunk.
    return "آپلود بخش " + std::to_string(index) + " ناموفق بود (HTTP " + std::to_string(status) + ").";
}
inline std::string tokenSaveFailed(long long code) {
    // The code is printed in decimal with its sign, so a negative one keeps its minus.
    return "ذخیره امن توکن در Keychain ناموفق بود (" + std::to_string(code) + ").";
}

// Transport failures, each followed by the HTTP library's own detail in parentheses.
inline const std::string transportCancelled = "درخواست لغو شد.";
inline const std::string transportTimedOut = "سرور در زمان مقرر پاسخ نداد.";
inline const std::string transportCannotConnect = "اتصال به سرور برقرار نشد.";
inline const std::string transportTLS = "اتصال امن با سرور برقرار نشد؛ گواهی سرور تأیید نشد.";
inline const std::string transportInterrupted = "ارتباط با سرور در میانه کار قطع شد.";
inline const std::string transportOther = "خطای شبکه در ارتباط با سرور.";
inline std::string replyTooLarge(long status) {
    // Carries the status because a reply of any status, an error included, can be put into this
    // text.
    return "پاسخ سرور از اندازه مجاز بزرگتر است (HTTP " + std::to_string(status) + ").";
}
inline const std::string unsafeHeaderValue = "مقداری که سرور فرستاده در سرآیند درخواست قابل ارسال نیست.";

inline const std::string permissionManage = "مدیریت";
inline const std::string permissionWrite = "ویرایش";
inline const std::string permissionComment = "نظرگذاری";
inline const std::string permissionViewOnly = "فقط مشاهده";

}  // namespace zelu::texts
