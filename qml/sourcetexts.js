.pragma library

// Chinese source texts that the interface compares, builds or looks up rather than only
// shows: the back end hands them out untranslated and the pages translate them where they
// are drawn. Where a text is also offered for translation, its qsTr/QT_TR_NOOP keeps the
// literal (lupdate reads only literals); these constants are for the comparisons.

// Frame formats and kinds, as the back end and the send lists write them.
var standardFrame = "标准帧"
var extendedFrame = "扩展帧"
var dataFrame = "数据帧"
var remoteFrame = "远程帧"
var errorFrame = "错误帧"
var fdStandardFrame = "CAN-FD 标准帧"
var fdExtendedFrame = "CAN-FD 扩展帧"
// Appended untranslated to a frame type of a remote frame ("标准帧 RTR").
var rtrSuffix = " RTR"

// The bit-rate scan's outcome that confirms a rate.
var scanSucceeded = "识别成功"

// Sample-point lists: an empty list, and the prefix of the automatic entry ("自动 (80.00%)").
var noSuitableTiming = "无合适配置"
var autoTimingPrefix = "自动 ("
// The automatic entry on its own, without a figure.
var autoTiming = "自动"
// The start of a detection status the adapter reports with an unnamed code ("未知状态 0x1F").
var unknownStatusPrefix = "未知状态 0x"

// The pieces of the bus-parameter text that the English window replaces.
var arbitrationPiece = "仲裁 "
var dataPhasePiece = " | 数据 "

// The chart manager says "采集" where the chart page says "记录".
var managerRecordingWord = "采集"
var pageRecordingWord = "记录"

// A chart parameter's value types by their index, looked up in the settings dialog's context.
var valueTypeNames = ["无符号", "有符号", "浮点", "逻辑"]
