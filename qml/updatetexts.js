.pragma library

// Pure state-to-text rules of the two update popups. The callers map the keys to their
// translated sentences.

// The application-update popup grows while it shows release notes.
function showReleaseNotes(hasNewVersion, downloading) {
    return !!hasNewVersion && !downloading
}

function updatePopupHeight(hasNewVersion, downloading) {
    return showReleaseNotes(hasNewVersion, downloading) ? 336 : 220
}

function releaseNotesText(english, notesZh, notesEn, unavailableText) {
    var notes = english ? notesEn : notesZh
    if (notes === undefined || notes === null || String(notes) === "")
        return unavailableText
    return String(notes)
}

// "正在下载... 42%    1.2 MB/s": the prefix comes translated, four blanks before the speed.
function downloadLine(prefix, progress, speed) {
    return prefix + progress + "%" + "    " + (speed === undefined || speed === null ? "" : speed)
}

function versionOrDash(version) {
    return version === undefined || version === null || String(version) === "" ? "--" : String(version)
}

// The firmware popup's status text: the first rule that applies wins. An upgrade's outcome
// (outcome: success, cancelled or failed, set when it finished) stays until the popup is
// closed or a new check starts; without a server version the updater's last message says
// why (no server configured, the check failed) instead of a wait that never ends.
function firmwareStatusKey(isBusy, checking, remoteVersion, currentVersion, hasNewVersion, outcome, lastMessage) {
    if (isBusy)
        return "upgradeStatus"
    if (checking)
        return "checking"
    if (outcome !== undefined && outcome !== null && String(outcome) !== "")
        return "outcome"
    if (remoteVersion === undefined || remoteVersion === null || String(remoteVersion) === "")
        return lastMessage !== undefined && lastMessage !== null && String(lastMessage) !== ""
               ? "upgradeStatus" : "noServerVersion"
    if (currentVersion === undefined || currentVersion === null || String(currentVersion) === "")
        return "noDeviceVersion"
    if (hasNewVersion)
        return "newVersion"
    return "latest"
}

// The firmware popup's close button: cancel while a cancel is still possible, a disabled
// "working" in the commit phase, else a plain close.
function firmwareCloseButton(isBusy, canCancel) {
    if (!isBusy)
        return { kind: "close", enabled: true }
    return canCancel ? { kind: "cancel", enabled: true } : { kind: "working", enabled: false }
}
