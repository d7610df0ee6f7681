/*
 * Picks the text by a fixed order of tests, where the first that fits wins: a running pass, a
 * binding switched off, no state at all, then what the last pass left behind.
 */
#include "ui/BindingStateLine.h"

#include "ui/TransferLine.h"
#include "ui/UiTexts.h"

namespace zelu {

using namespace uitexts;

BindingStateLine bindingStateLine(const SyncFolderConfig& binding, const BindingState* state,
                                  const std::optional<TransferState>& transfer, const QLocale& locale) {
    // Comes before the isEnabled test, so a binding switched off during its pass still reads as
    // syncing.
    if (state && state->syncing) {
        QString text = bindingSyncingNow;
        if (transfer) text += lineSeparator + transferLine(*transfer, locale);
        return {text, false};
    }
    if (!binding.isEnabled) return {bindingSwitchedOff, false};
    if (!state) return {bindingNotSyncedYet, false};
    // A state without a valid time still reads as not synced yet.
    QString text = state->lastPass.isValid()
                       ? bindingLastPass.arg(locale.toString(state->lastPass, QLocale::ShortFormat))
                       : bindingNotSyncedYet;
    if (state->skipped > 0) text += lineSeparator + bindingSkipped.arg(locale.toString(state->skipped));
    if (!state->error.isEmpty() && state->skipped == 0) return {state->error, true};
    return {text, false};
}

}  // namespace zelu
