<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BaudScanDisplay</name>
    <message>
        <source>扫描未开始</source>
        <translation>Scan Not Started</translation>
    </message>
    <message>
        <source>扫描结束</source>
        <translation>Scan Complete</translation>
    </message>
    <message>
        <source>%1 kbps</source>
        <translation>%1 kbps</translation>
    </message>
    <message>
        <source>当前固件仅支持经典 CAN 静默识别</source>
        <translation>This firmware supports silent detection for Classical CAN only</translation>
    </message>
    <message>
        <source>打开设备失败，未发送自动识别指令</source>
        <translation>Could not open the device to start detection</translation>
    </message>
    <message>
        <source>波特率扫描命令下发失败</source>
        <translation>Could not send the bitrate detection command</translation>
    </message>
    <message>
        <source>等待下位机识别结果超时，未收到成功或结束回报</source>
        <translation>Timed out waiting for a detection result from the device</translation>
    </message>
    <message>
        <source>未知状态 0x%1</source>
        <translation>Unknown status 0x%1</translation>
    </message>
    <message>
        <source>未检测到有效报文</source>
        <translation>No valid frames detected</translation>
    </message>
    <message>
        <source>识别成功</source>
        <translation>Bitrate detected</translation>
    </message>
    <message>
        <source>参数配置失败</source>
        <translation>Could not configure bus timing</translation>
    </message>
    <message>
        <source>识别完成，请应用波特率后连接</source>
        <translation>Detection complete. Apply the bitrate before connecting.</translation>
    </message>
    <message>
        <source>未找到波特率，请确认总线持续有报文</source>
        <translation>No bitrate found. Keep frames flowing on the bus.</translation>
    </message>
    <message>
        <source>扫描已取消</source>
        <translation>Scan canceled</translation>
    </message>
    <message>
        <source>扫描硬件错误</source>
        <translation>Hardware error during detection</translation>
    </message>
    <message>
        <source>设备拒绝扫描请求</source>
        <translation>Device rejected the scan request</translation>
    </message>
</context>
<context>
    <name>BrivetManager</name>
    <message>
        <source>固件升级中，设备命令暂不可用</source>
        <translation>Adapter commands are unavailable during firmware update</translation>
    </message>
    <message>
        <source>已暂停显示（后台仍在接收）</source>
        <translation>Display paused. Receiving continues in the background.</translation>
    </message>
    <message>
        <source>已恢复显示</source>
        <translation>Display resumed</translation>
    </message>
    <message>
        <source>数据已清空</source>
        <translation>Trace cleared</translation>
    </message>
    <message>
        <source>已复制选中文本到剪贴板</source>
        <translation>Selected text copied to the clipboard</translation>
    </message>
    <message>
        <source>打开 USB 失败，SDK 错误码 %1</source>
        <translation>Could not open the USB device (SDK error code %1)</translation>
    </message>
    <message>
        <source>波特率识别中，请等待扫描结束再连接</source>
        <translation>Wait for bitrate detection to finish before connecting</translation>
    </message>
    <message>
        <source>打开 USB 成功：10 帧滑动窗口收发</source>
        <translation>USB connected. I/O uses a 10-frame sliding window.</translation>
    </message>
    <message>
        <source>成功关闭设备</source>
        <translation>Device disconnected</translation>
    </message>
    <message>
        <source>%1 帧发送未确认：5 秒内未收到成功回执，发送通道仍可继续使用</source>
        <translation>%1 frame(s) unconfirmed: no successful acknowledgement within 5 seconds. Sending can continue.</translation>
    </message>
    <message>
        <source>设备已断开，连续发送已停止</source>
        <translation>Device disconnected. Burst stopped.</translation>
    </message>
    <message>
        <source>发送停止：USB 数据端点写入超时（%1）。请断开后重新连接，软件将复位恢复设备。</source>
        <translation>Transmission stopped. USB data write timed out (%1). Disconnect and reconnect to reset the device.</translation>
    </message>
    <message>
        <source>发送停止：USB 写入失败，错误码 %1。请检查设备连接。</source>
        <translation>Transmission stopped. USB write error %1. Check the device connection.</translation>
    </message>
    <message>
        <source>USB 发送已停止，请断开后重新连接设备</source>
        <translation>USB transmission stopped. Disconnect and reconnect the device.</translation>
    </message>
    <message>
        <source>发送失败：设备未连接！</source>
        <translation>Cannot send. No device connected.</translation>
    </message>
    <message>
        <source>连发停止：报文参数无效或设备未连接</source>
        <translation>Burst stopped. Frame parameters are invalid or the device is disconnected.</translation>
    </message>
    <message>
        <source>单帧发送未确认：5 秒内未收到成功回执，可以继续发送</source>
        <translation>Frame unconfirmed: no successful acknowledgement within 5 seconds. You can continue sending.</translation>
    </message>
    <message>
        <source>连发结束：目标 %1，确认成功 %2，失败/未确认 %3</source>
        <translation>Burst complete: %1 requested, %2 confirmed, %3 failed or unconfirmed</translation>
    </message>
    <message>
        <source>已手动终止连续发送</source>
        <translation>Burst stopped by user</translation>
    </message>
    <message>
        <source>周期任务包含与当前 CAN 模式不兼容的报文</source>
        <translation>Periodic tasks contain frames incompatible with the current CAN mode</translation>
    </message>
    <message>
        <source>列表任务包含与当前 CAN 模式不兼容的报文</source>
        <translation>Sequence tasks contain frames incompatible with the current CAN mode</translation>
    </message>
    <message>
        <source>已下发波特率扫描命令，正在探测...</source>
        <translation>Bitrate scan started…</translation>
    </message>
    <message>
        <source>未知状态 0x%1</source>
        <translation>Unknown status 0x%1</translation>
    </message>
    <message>
        <source>波特率识别: %1 %2</source>
        <translation>Bitrate detection: %1 %2</translation>
    </message>
    <message>
        <source>等待 CAN FD 扫描结果超时</source>
        <translation>Timed out waiting for CAN FD scan results</translation>
    </message>
    <message>
        <source>打开设备失败，无法扫描 CAN FD 波特率</source>
        <translation>Could not open device for the CAN FD baud scan</translation>
    </message>
    <message>
        <source>启动 CAN FD 波特率扫描失败（%1）</source>
        <translation>Could not start CAN FD baud scan (%1)</translation>
    </message>
    <message>
        <source>取消 CAN FD 扫描失败（%1）</source>
        <translation>Could not cancel CAN FD scan (%1)</translation>
    </message>
    <message>
        <source>读取 CAN FD 扫描结果失败（%1）</source>
        <translation>Could not read CAN FD scan result (%1)</translation>
    </message>
    <message>
        <source>无法读取硬件滤波（%1）</source>
        <translation>Could not read the hardware filter (%1)</translation>
    </message>
    <message>
        <source>当前无法设置硬件滤波</source>
        <translation>Hardware filter cannot be set right now</translation>
    </message>
    <message>
        <source>白名单规则数量无效</source>
        <translation>Invalid allowlist rule count</translation>
    </message>
    <message>
        <source>第 %1 条规则的 CAN ID 或掩码无效</source>
        <translation>Invalid CAN ID or mask in rule %1</translation>
    </message>
    <message>
        <source>无法设置硬件滤波（%1）</source>
        <translation>Could not set the hardware filter (%1)</translation>
    </message>
    <message>
        <source>设置终端电阻失败：设备未连接！</source>
        <translation>Cannot set termination. No device connected.</translation>
    </message>
    <message>
        <source>设置终端电阻失败：USB 命令写入失败</source>
        <translation>Could not set termination because the USB command failed</translation>
    </message>
    <message>
        <source>120Ω 终端电阻: %1</source>
        <translation>120 Ω termination: %1</translation>
    </message>
    <message>
        <source>已接入</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Disabled</translation>
    </message>
</context>
<context>
    <name>CanFilterProxyModel</name>
    <message>
        <source>请输入十六进制 ID 或范围，例如 0x123, 0x180-0x18F。</source>
        <translation>Enter hexadecimal IDs or ranges, for example 0x123, 0x180-0x18F.</translation>
    </message>
    <message>
        <source>范围须从小到大，CAN ID 最大为 0x1FFFFFFF。</source>
        <translation>Enter ranges in ascending order. The maximum CAN ID is 0x1FFFFFFF.</translation>
    </message>
</context>
<context>
    <name>CanFrameDisplay</name>
    <message>
        <source>错误帧</source>
        <translation>Error Frame</translation>
    </message>
    <message>
        <source>CAN-FD 扩展帧</source>
        <translation>CAN FD Extended</translation>
    </message>
    <message>
        <source>CAN-FD 标准帧</source>
        <translation>CAN FD Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended Frame</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard Frame</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Send Failed</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>Not Sent</translation>
    </message>
    <message>
        <source>未收到响应</source>
        <translation>Unconfirmed</translation>
    </message>
    <message>
        <source>等待响应</source>
        <translation>Awaiting ACK</translation>
    </message>
    <message>
        <source>CAN 接收帧</source>
        <translation>Received CAN frame</translation>
    </message>
    <message>
        <source>已收到对应的发送成功回执</source>
        <translation>A matching successful transmit ACK was received</translation>
    </message>
    <message>
        <source>该帧已被标记为发送失败，未计为发送成功</source>
        <translation>Frame marked as failed and excluded from the successful transmit count</translation>
    </message>
    <message>
        <source>该帧已取消或下发未完成，未计为发送成功</source>
        <translation>Frame was canceled or incompletely submitted and is excluded from the successful transmit count</translation>
    </message>
    <message>
        <source>未收到匹配的成功回执，CAN 发送结果尚未确认</source>
        <translation>No matching successful ACK was received. The transmission is unconfirmed.</translation>
    </message>
    <message>
        <source>正在等待发送结果</source>
        <translation>Waiting for the transmit result</translation>
    </message>
</context>
<context>
    <name>CanTraceCsv</name>
    <message>
        <source>没有可导出的报文</source>
        <translation>No frames to export</translation>
    </message>
    <message>
        <source>保存数据失败：%1</source>
        <translation>Could not save data: %1</translation>
    </message>
    <message>
        <source>打开数据失败：%1</source>
        <translation>Could not open data: %1</translation>
    </message>
    <message>
        <source>CSV 表头格式错误</source>
        <translation>Invalid CSV header</translation>
    </message>
    <message>
        <source>这是聚合结果 CSV，请导入通过“完整报文”导出的文件。</source>
        <translation>This CSV contains grouped results. Import a file exported with Full Trace.</translation>
    </message>
    <message>
        <source>CSV 缺少时间、方向、通道、CAN ID、类型、DLC 或数据列</source>
        <translation>CSV is missing a required column: timestamp, direction, channel, CAN ID, type, DLC or data</translation>
    </message>
    <message>
        <source>CSV 第 %1 行：%2</source>
        <translation>CSV line %1: %2</translation>
    </message>
    <message>
        <source>列数或引号格式错误</source>
        <translation>Invalid column count or quoting</translation>
    </message>
    <message>
        <source>时间格式错误</source>
        <translation>Invalid timestamp format</translation>
    </message>
    <message>
        <source>方向必须是 Rx 或 Tx</source>
        <translation>Direction must be Rx or Tx</translation>
    </message>
    <message>
        <source>通道必须在 1 到 256 之间</source>
        <translation>Channel must be between 1 and 256</translation>
    </message>
    <message>
        <source>CAN ID 格式错误</source>
        <translation>Invalid CAN ID format</translation>
    </message>
    <message>
        <source>CAN ID 超出帧类型范围</source>
        <translation>CAN ID is out of range for the frame type</translation>
    </message>
    <message>
        <source>DLC 超出范围</source>
        <translation>DLC is out of range</translation>
    </message>
    <message>
        <source>原始 DLC 编码无效</source>
        <translation>Invalid raw DLC code</translation>
    </message>
    <message>
        <source>数据必须是完整的十六进制字节</source>
        <translation>Data must contain complete hexadecimal bytes</translation>
    </message>
    <message>
        <source>数据长度与 DLC 不一致</source>
        <translation>Data length does not match DLC</translation>
    </message>
    <message>
        <source>发送状态必须在 0 到 4 之间</source>
        <translation>Transmit status must be between 0 and 4</translation>
    </message>
    <message>
        <source>CSV 超过 1000 万帧上限</source>
        <translation>CSV exceeds the 10 million frame limit</translation>
    </message>
    <message>
        <source>读取 CSV 失败</source>
        <translation>Could not read CSV</translation>
    </message>
    <message>
        <source>CSV 中没有可导入的报文</source>
        <translation>The CSV file contains no frames to import</translation>
    </message>
</context>
<context>
    <name>CanTraceHistory</name>
    <message>
        <source>历史缓存写入跟不上，部分历史未保存；实时显示继续工作</source>
        <translation>History cache fell behind. Some history was lost. Live display continues.</translation>
    </message>
    <message>
        <source>无法创建历史缓存目录</source>
        <translation>Could not create the history cache folder</translation>
    </message>
    <message>
        <source>无法创建历史缓存：%1</source>
        <translation>Could not create the history cache: %1</translation>
    </message>
    <message>
        <source>历史缓存写入失败，实时显示继续工作：%1</source>
        <translation>Could not write the history cache. Live display continues. Error: %1</translation>
    </message>
    <message>
        <source>历史缓存不完整，无法读取所选范围</source>
        <translation>The history cache is incomplete. The selected range could not be read.</translation>
    </message>
    <message>
        <source>历史缓存读取失败：%1</source>
        <translation>Could not read the history cache: %1</translation>
    </message>
    <message>
        <source>历史缓存不完整</source>
        <translation>The history cache is incomplete</translation>
    </message>
</context>
<context>
    <name>CanTraceIo</name>
    <message>
        <source>保存失败：</source>
        <translation>Could not save: </translation>
    </message>
    <message>
        <source>报文属性或 CAN FD 数据长度无效，无法导出标准记录文件</source>
        <translation>Cannot export the trace because frame attributes or CAN FD data length are invalid</translation>
    </message>
    <message>
        <source>无法打开 BLF：</source>
        <translation>Could not open BLF: </translation>
    </message>
    <message>
        <source>BLF 文件头无效</source>
        <translation>Invalid BLF file header</translation>
    </message>
    <message>
        <source>BLF 文件长度不完整</source>
        <translation>Incomplete BLF file</translation>
    </message>
    <message>
        <source>BLF 文件头截断</source>
        <translation>Truncated BLF file header</translation>
    </message>
    <message>
        <source>BLF 对象头截断或无效</source>
        <translation>Truncated or invalid BLF object header</translation>
    </message>
    <message>
        <source>BLF 对象长度无效</source>
        <translation>Invalid BLF object length</translation>
    </message>
    <message>
        <source>BLF 对象数据截断</source>
        <translation>Truncated BLF object data</translation>
    </message>
    <message>
        <source>BLF 对象填充截断</source>
        <translation>Truncated BLF object padding</translation>
    </message>
    <message>
        <source>BLF 容器头无效</source>
        <translation>Invalid BLF container header</translation>
    </message>
    <message>
        <source>BLF 解压长度超出上限</source>
        <translation>Decompressed BLF data exceeds the size limit</translation>
    </message>
    <message>
        <source>BLF 容器解压或长度校验失败</source>
        <translation>BLF container decompression or length check failed</translation>
    </message>
    <message>
        <source>BLF 压缩方法不支持</source>
        <translation>Unsupported BLF compression method</translation>
    </message>
    <message>
        <source>BLF CAN 报文属性、DLC 或数据长度无效</source>
        <translation>Invalid BLF CAN frame attributes, DLC or data length</translation>
    </message>
    <message>
        <source>BLF 最后一帧不完整</source>
        <translation>The last BLF frame is incomplete</translation>
    </message>
    <message>
        <source>BLF 中没有 CAN 报文</source>
        <translation>The BLF file contains no CAN frames</translation>
    </message>
    <message>
        <source>保存 BLF 失败：</source>
        <translation>Could not save BLF: </translation>
    </message>
    <message>
        <source>写入 BLF 文件头失败</source>
        <translation>Could not write the BLF header</translation>
    </message>
    <message>
        <source>BLF 报文属性或 CAN FD 长度无效</source>
        <translation>Invalid BLF frame attributes or CAN FD length</translation>
    </message>
    <message>
        <source>BLF 时间范围过大</source>
        <translation>BLF timestamp range is too large</translation>
    </message>
    <message>
        <source>写入 BLF 容器失败</source>
        <translation>Could not write the BLF container</translation>
    </message>
    <message>
        <source>无法打开录制文件：</source>
        <translation>Could not open the recording: </translation>
    </message>
    <message>
        <source>BRVT 文件头或版本无效</source>
        <translation>Invalid BRVT header or version</translation>
    </message>
    <message>
        <source>BRVT 文件未正常结束：缺少结束记录</source>
        <translation>Incomplete BRVT file: missing end record</translation>
    </message>
    <message>
        <source>文件未正常结束，已恢复 %1 帧</source>
        <translation>The file was not closed properly; %1 frames recovered</translation>
    </message>
    <message>
        <source>BRVT 文件不完整：缺少记录头</source>
        <translation>Incomplete BRVT file: missing record header</translation>
    </message>
    <message>
        <source>BRVT 结束记录或报文数量校验失败</source>
        <translation>Invalid BRVT end record or frame count</translation>
    </message>
    <message>
        <source>BRVT 报文长度无效</source>
        <translation>Invalid BRVT frame length</translation>
    </message>
    <message>
        <source>BRVT 报文截断或校验失败</source>
        <translation>Truncated BRVT frame or invalid checksum</translation>
    </message>
    <message>
        <source>BRVT 数据长度无效</source>
        <translation>Invalid BRVT data length</translation>
    </message>
    <message>
        <source>BRVT 报文属性无效</source>
        <translation>Invalid BRVT frame attributes</translation>
    </message>
    <message>
        <source>保存 BRVT 失败：</source>
        <translation>Could not save BRVT: </translation>
    </message>
    <message>
        <source>写入 BRVT 文件头失败</source>
        <translation>Could not write the BRVT header</translation>
    </message>
    <message>
        <source>写入 BRVT 报文失败</source>
        <translation>Could not write a BRVT frame</translation>
    </message>
    <message>
        <source>支持的文件格式：CSV、ASC、BLF、TRC、BRVT</source>
        <translation>Supported formats: CSV, ASC, BLF, TRC and BRVT</translation>
    </message>
    <message>
        <source>无法打开数据文件：</source>
        <translation>Could not open the data file: </translation>
    </message>
    <message>
        <source>%1 第 %2 行：时间、通道、ID、帧类型或 DLC/数据长度无效</source>
        <translation>%1 line %2: invalid timestamp, channel, ID, frame type, DLC or data length</translation>
    </message>
    <message>
        <source>文件开始时间无效</source>
        <translation>Invalid file start time</translation>
    </message>
    <message>
        <source>读取数据文件失败</source>
        <translation>Could not read the data file</translation>
    </message>
    <message>
        <source>文件中没有 CAN 报文</source>
        <translation>The file contains no CAN frames</translation>
    </message>
    <message>
        <source>不支持此 TRC 文件版本：</source>
        <translation>Unsupported TRC version: </translation>
    </message>
    <message>
        <source>TRC 缺少 $COLUMNS</source>
        <translation>TRC is missing $COLUMNS</translation>
    </message>
    <message>
        <source>TRC 第 %1 行：不支持报文类型 %2</source>
        <translation>TRC line %1: unsupported frame type %2</translation>
    </message>
    <message>
        <source>TRC 开始时间无效</source>
        <translation>Invalid TRC start time</translation>
    </message>
    <message>
        <source>BRVT 超过 1000 万帧上限</source>
        <translation>BRVT exceeds the 10 million frame limit</translation>
    </message>
    <message>
        <source>ASC 超过 1000 万帧上限</source>
        <translation>ASC exceeds the 10 million frame limit</translation>
    </message>
    <message>
        <source>TRC 超过 1000 万帧上限</source>
        <translation>TRC exceeds the 10 million frame limit</translation>
    </message>
    <message>
        <source>BLF 超过 1000 万帧上限</source>
        <translation>BLF exceeds the 10 million frame limit</translation>
    </message>
    <message>
        <source>BLF 解压 %1 MiB 后仍没有 CAN 报文</source>
        <translation>No CAN frame in the first %1 MiB of decompressed BLF data</translation>
    </message>
</context>
<context>
    <name>DataRecorder</name>
    <message>
        <source>录制目录不能为空</source>
        <translation>Select a recording folder</translation>
    </message>
    <message>
        <source>无法创建录制目录：%1</source>
        <translation>Could not create the recording folder: %1</translation>
    </message>
    <message>
        <source>录制文件名无效，请检查文件名格式</source>
        <translation>Invalid recording name. Check the file name pattern.</translation>
    </message>
    <message>
        <source>无法创建录制文件：%1；%2</source>
        <translation>Could not create the recording file %1: %2</translation>
    </message>
    <message>
        <source>无法写入录制文件头：%1</source>
        <translation>Could not write the recording header: %1</translation>
    </message>
    <message>
        <source>开始录制：%1</source>
        <translation>Recording started: %1</translation>
    </message>
    <message>
        <source>录制已停止：文件写入失败：%1，请检查存储空间、目录权限和报文属性</source>
        <translation>Recording stopped after a write error at %1. Check disk space, folder permissions and frame attributes.</translation>
    </message>
    <message>
        <source>录制文件已保存：%1</source>
        <translation>Recording saved: %1</translation>
    </message>
    <message>
        <source>录制文件保存失败：%1；%2</source>
        <translation>Could not save the recording %1: %2</translation>
    </message>
</context>
<context>
    <name>DataReplayer</name>
    <message>
        <source>上一段回放尚未结束，请稍后再播放</source>
        <translation>Wait for the current playback to finish before starting another</translation>
    </message>
    <message>
        <source>回放支持 BRVT、CSV、ASC、BLF 和 TRC 文件</source>
        <translation>Playback supports BRVT, CSV, ASC, BLF and TRC files</translation>
    </message>
    <message>
        <source>回放倍速必须大于零</source>
        <translation>Playback speed must be greater than zero</translation>
    </message>
    <message>
        <source>回放失败：%1</source>
        <translation>Playback failed: %1</translation>
    </message>
</context>
<context>
    <name>CustomTitleBar</name>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <source>风格</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>点击这里连接设备后再发送</source>
        <translation>Connect a device here before sending</translation>
    </message>
</context>
<context>
    <name>StatusMetrics</name>
    <message>
        <source> 帧/s</source>
        <translation> fps</translation>
    </message>
    <message>
        <source>负载: </source>
        <translation>Load: </translation>
    </message>
    <message>
        <source>接收: </source>
        <translation>RX: </translation>
    </message>
    <message>
        <source>发送: </source>
        <translation>TX: </translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Ostrilo</source>
        <translation>Ostrilo</translation>
    </message>
    <message>
        <source>新固件版本：%1</source>
        <translation>New firmware version: %1</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>🚀 快速导航</source>
        <translation>🚀 Quick Navigation</translation>
    </message>
    <message>
        <source>仪表盘视图</source>
        <translation>Dashboard</translation>
    </message>
    <message>
        <source>DBC 解析器</source>
        <translation>DBC Parser</translation>
    </message>
    <message>
        <source>实时曲线</source>
        <translation>Live Charts</translation>
    </message>
    <message>
        <source>脚本发送</source>
        <translation>Script Sender</translation>
    </message>
    <message>
        <source>报文回放</source>
        <translation>Trace Playback</translation>
    </message>
    <message>
        <source>UDS 诊断</source>
        <translation>UDS Diagnostics</translation>
    </message>
    <message>
        <source>设备已连接</source>
        <translation>Device connected</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>仲裁 </source>
        <translation>Arbitration </translation>
    </message>
    <message>
        <source> | 数据 </source>
        <translation> | Data </translation>
    </message>
    <message>
        <source>操作提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>视图设置</source>
        <translation>View Settings</translation>
    </message>
    <message>
        <source>界面面板显示开关</source>
        <translation>Visible Panels</translation>
    </message>
    <message>
        <source>显示左侧导航菜单</source>
        <translation>Show navigation</translation>
    </message>
    <message>
        <source>显示左侧总线概览</source>
        <translation>Show bus overview</translation>
    </message>
    <message>
        <source>主题风格设置</source>
        <translation>Theme Settings</translation>
    </message>
    <message>
        <source>请选择界面色彩风格：</source>
        <translation>Choose a theme:</translation>
    </message>
    <message>
        <source>深灰模式 (更明亮，推荐)</source>
        <translation>Dark Gray (recommended)</translation>
    </message>
    <message>
        <source>浅色模式 (白天办公环境)</source>
        <translation>Light (daytime)</translation>
    </message>
    <message>
        <source>极暗模式 (原版高对比)</source>
        <translation>Extra Dark (high contrast)</translation>
    </message>
    <message>
        <source>请先打开 BRIVET 设备。</source>
        <translation>Connect a BRIVET device first.</translation>
    </message>
    <message>
        <source>帮助与支持</source>
        <translation>Help and Support</translation>
    </message>
    <message>
        <source>📖 打开帮助文档</source>
        <translation>📖 Open User Guide</translation>
    </message>
    <message>
        <source>🔄 检测上位机软件更新</source>
        <translation>🔄 Check for App Updates</translation>
    </message>
    <message>
        <source>⚡ 检测下位机固件更新</source>
        <translation>⚡ Check for Firmware Updates</translation>
    </message>
    <message>
        <source>版本更新记录</source>
        <translation>Release Notes</translation>
    </message>
    <message>
        <source>ℹ️ 关于 Ostrilo</source>
        <translation>ℹ️ About Ostrilo</translation>
    </message>
    <message>
        <source>新增 CAN 和 CAN FD 波特率检测页，检测结果可填入基本设置。</source>
        <translation>Added separate CAN and CAN FD baud scan tabs with results that can be filled into Basic Settings.</translation>
    </message>
    <message>
        <source>新增硬件滤波，支持全收和白名单。报文工具栏可自动分行。</source>
        <translation>Added hardware filtering with Accept All and Allowlist modes. The trace toolbar wraps as needed.</translation>
    </message>
    <message>
        <source>CAN FD 支持逐帧设置 BRS，经典 CAN 远程帧保留请求 DLC。</source>
        <translation>Added per-frame BRS for CAN FD. Classical CAN remote frames retain the requested DLC.</translation>
    </message>
    <message>
        <source>BRIVET SDK 改用静态链接。</source>
        <translation>The BRIVET SDK is now statically linked.</translation>
    </message>
    <message>
        <source>1、新增 CAN 和 CAN FD 自定义波特率，兼容旧固件的波特率设置回包。</source>
        <translation>1. Added custom CAN and CAN FD bit rates, with support for configuration replies from older firmware.</translation>
    </message>
    <message>
        <source>2、修复首次发送因回执超时失败后，后续报文无法发送的问题。</source>
        <translation>2. Fixed subsequent transmissions being blocked after the first frame timed out waiting for an acknowledgement.</translation>
    </message>
    <message>
        <source>3、修正周期、列表、DBC、脚本发送和 UDS 诊断的发送失败反馈。</source>
        <translation>3. Corrected failure reporting for periodic, list, DBC and scripted transmissions, and UDS diagnostics.</translation>
    </message>
    <message>
        <source>1、优化 WebUSB 底层代码。</source>
        <translation>1. Optimized the underlying WebUSB code.</translation>
    </message>
    <message>
        <source>2、优化发送失败后的 USB 重连，减少手动拔插。</source>
        <translation>2. Improved USB reconnection after a send failure to reduce the need to unplug and reconnect the device.</translation>
    </message>
    <message>
        <source>1、新增报文聚合显示。</source>
        <translation>1. Added the Grouped Frames view.</translation>
    </message>
    <message>
        <source>2、新增自动检查升级。</source>
        <translation>2. Added automatic update checks.</translation>
    </message>
    <message>
        <source>1、新增英文界面。</source>
        <translation>1. Added an English-language interface.</translation>
    </message>
    <message>
        <source>当前版本 v%1</source>
        <translation>Current version v%1</translation>
    </message>
    <message>
        <source>关于 Ostrilo</source>
        <translation>About Ostrilo</translation>
    </message>
    <message>
        <source>版本: V</source>
        <translation>Version: V</translation>
    </message>
    <message>
        <source>© 2025 Telmaro 版权所有。</source>
        <translation>© 2025 Telmaro. All rights reserved.</translation>
    </message>
    <message>
        <source>提供专业、高效的总线分析与硬件控制解决方案。</source>
        <translation>CAN bus analysis and hardware control.</translation>
    </message>
    <message>
        <source>官方网站：&lt;a href=&apos;</source>
        <translation>Website: &lt;a href=&apos;</translation>
    </message>
    <message>
        <source>技术支持：&lt;a href=&apos;mailto:</source>
        <translation>Support: &lt;a href=&apos;mailto:</translation>
    </message>
    <message>
        <source>正在连接服务器获取最新版本信息...</source>
        <translation>Checking the server for the latest version…</translation>
    </message>
    <message>
        <source>检测上位机更新</source>
        <translation>Check for App Updates</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Current Version</translation>
    </message>
    <message>
        <source>最新版本</source>
        <translation>Latest Version</translation>
    </message>
    <message>
        <source>更新说明</source>
        <translation>Release notes</translation>
    </message>
    <message>
        <source>服务器未提供此语言的更新说明。</source>
        <translation>Release notes are unavailable in this language.</translation>
    </message>
    <message>
        <source>正在下载... </source>
        <translation>Downloading… </translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation>Update Now</translation>
    </message>
    <message>
        <source>取消下载</source>
        <translation>Cancel Download</translation>
    </message>
    <message>
        <source>正在检测版本信息...</source>
        <translation>Checking versions…</translation>
    </message>
    <message>
        <source>正在获取服务器版本...</source>
        <translation>Checking the server version…</translation>
    </message>
    <message>
        <source>正在获取 MCU 当前版本...</source>
        <translation>Reading the current MCU version…</translation>
    </message>
    <message>
        <source>发现新版本，可进行在线升级。</source>
        <translation>A firmware update is available.</translation>
    </message>
    <message>
        <source>当前已是最新版本。</source>
        <translation>You have the latest version.</translation>
    </message>
    <message>
        <source>下位机 (MCU) 固件升级</source>
        <translation>MCU Firmware Update</translation>
    </message>
    <message>
        <source>服务器最新版本：</source>
        <translation>Latest version: </translation>
    </message>
    <message>
        <source>当前 MCU 版本：</source>
        <translation>Current MCU version: </translation>
    </message>
    <message>
        <source>🔄 重新检测</source>
        <translation>🔄 Check Again</translation>
    </message>
    <message>
        <source>⚡ 一键升级</source>
        <translation>⚡ Update Now</translation>
    </message>
    <message>
        <source>正在准备升级...</source>
        <translation>Preparing update…</translation>
    </message>
    <message>
        <source>取消升级</source>
        <translation>Cancel Update</translation>
    </message>
    <message>
        <source>处理中…</source>
        <translation>Working…</translation>
    </message>
    <message>
        <source>选择日志保存路径</source>
        <translation>Select Log Folder</translation>
    </message>
    <message>
        <source>选择默认录制存储路径</source>
        <translation>Select Default Recording Folder</translation>
    </message>
    <message>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>系统设置</source>
        <translation>System</translation>
    </message>
    <message>
        <source>日志设置</source>
        <translation>Logging</translation>
    </message>
    <message>
        <source>录制设置</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>最大缓存帧数</source>
        <translation>Max. Cached Frames</translation>
    </message>
    <message>
        <source>时间戳格式</source>
        <translation>Timestamp Format</translation>
    </message>
    <message>
        <source>绝对时间 (系统)</source>
        <translation>Absolute Time (system)</translation>
    </message>
    <message>
        <source>相对时间 (启动后)</source>
        <translation>Relative Time (since start)</translation>
    </message>
    <message>
        <source>间隔时间 (Delta)</source>
        <translation>Delta Time</translation>
    </message>
    <message>
        <source>报文显示</source>
        <translation>Frame Display</translation>
    </message>
    <message>
        <source>实时报文</source>
        <translation>Live Frames</translation>
    </message>
    <message>
        <source>报文聚合</source>
        <translation>Grouped Frames</translation>
    </message>
    <message>
        <source>语言环境 (Language)</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>Simplified Chinese</translation>
    </message>
    <message>
        <source>实时日志记录</source>
        <translation>Live Logging</translation>
    </message>
    <message>
        <source>开启后台自动记录运行日志</source>
        <translation>Enable background logging</translation>
    </message>
    <message>
        <source>默认日志路径</source>
        <translation>Default Log Folder</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>录制文件类型</source>
        <translation>Recording Format</translation>
    </message>
    <message>
        <source>BRIVET 记录文件 (*.brvt)</source>
        <translation>BRIVET Trace Files (*.brvt)</translation>
    </message>
    <message>
        <source>默认存储路径</source>
        <translation>Default Recording Folder</translation>
    </message>
    <message>
        <source>自动生成文件名</source>
        <translation>Generate file name automatically</translation>
    </message>
    <message>
        <source>文件名格式</source>
        <translation>File Name Pattern</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File Name</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存应用</source>
        <translation>Save &amp; Apply</translation>
    </message>
    <message>
        <source>导入数据</source>
        <translation>Import Data</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)</source>
        <translation>CAN Data (*.brvt *.csv *.asc *.blf *.trc)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>正在读取数据…</source>
        <translation>Reading data…</translation>
    </message>
    <message>
        <source>导出聚合结果</source>
        <translation>Export Grouped Results</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export Data</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>CSV 文档 (*.csv)</source>
        <translation>CSV Files (*.csv)</translation>
    </message>
    <message>
        <source>ASC 记录 (*.asc)</source>
        <translation>ASC Traces (*.asc)</translation>
    </message>
    <message>
        <source>BLF 记录 (*.blf)</source>
        <translation>BLF Traces (*.blf)</translation>
    </message>
    <message>
        <source>TRC 记录 (*.trc)</source>
        <translation>TRC Traces (*.trc)</translation>
    </message>
    <message>
        <source>BRIVET 记录 (*.brvt)</source>
        <translation>BRIVET Traces (*.brvt)</translation>
    </message>
    <message>
        <source>正在保存数据…</source>
        <translation>Saving data…</translation>
    </message>
    <message>
        <source>完整报文</source>
        <translation>Full Trace</translation>
    </message>
    <message>
        <source>当前聚合结果</source>
        <translation>Current Grouped Results</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Select Folder</translation>
    </message>
</context>
<context>
    <name>FileManager</name>
    <message>
        <source>正在读写数据，请等待完成</source>
        <translation>Wait for the current read or write to finish</translation>
    </message>
    <message>
        <source>报文列表不可用</source>
        <translation>The trace list is unavailable</translation>
    </message>
    <message>
        <source>请选择本地数据文件</source>
        <translation>Select a local data file</translation>
    </message>
    <message>
        <source>支持 CSV、ASC、BLF、TRC 和 BRVT 文件</source>
        <translation>Supported formats: CSV, ASC, BLF, TRC and BRVT</translation>
    </message>
    <message>
        <source>没有可导出的报文</source>
        <translation>No frames to export</translation>
    </message>
    <message>
        <source>报文超过 10000000 帧，无法导出；请先清空列表或使用录制功能</source>
        <translation>More than 10,000,000 frames; cannot export. Clear the list or use recording.</translation>
    </message>
    <message>
        <source>无法读取完整历史，请检查历史缓存状态</source>
        <translation>Could not read the complete trace. Check the history cache.</translation>
    </message>
    <message>
        <source>没有符合当前筛选条件的聚合报文</source>
        <translation>No grouped frames match the current filters</translation>
    </message>
    <message>
        <source>报文列表已关闭，无法显示导入数据</source>
        <translation>The trace list is closed. Imported data could not be displayed.</translation>
    </message>
    <message>
        <source>已导入 %1 帧报文</source>
        <translation>Imported %1 frame(s)</translation>
    </message>
    <message>
        <source>已导出 %1 帧报文</source>
        <translation>Exported %1 frame(s)</translation>
    </message>
    <message>
        <source>Brivet-Desk-Help.html</source>
        <translation>Brivet-Desk-Help.en.html</translation>
    </message>
    <message>
        <source>帮助文档读取失败，请重新安装完整的软件包。</source>
        <translation>Could not read the user guide. Reinstall the complete application package.</translation>
    </message>
    <message>
        <source>无法创建帮助文档缓存目录：%1</source>
        <translation>Could not create the user guide cache folder: %1</translation>
    </message>
    <message>
        <source>Ostrilo-Help.html</source>
        <translation>Ostrilo-Help.en.html</translation>
    </message>
    <message>
        <source>帮助文档保存失败：%1</source>
        <translation>Could not save the user guide: %1</translation>
    </message>
    <message>
        <source>无法启动默认浏览器，请手动打开帮助文档：%1</source>
        <translation>Could not launch the default browser. Open the user guide at %1.</translation>
    </message>
    <message>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <source>无法保存 %1：%2</source>
        <translation>Could not save %1: %2</translation>
    </message>
</context>
<context>
    <name>WorkbenchManager</name>
    <message>
        <source>请先停止当前脚本或诊断</source>
        <translation>Stop the current script or diagnostic request first</translation>
    </message>
    <message>
        <source>设备未连接</source>
        <translation>Device disconnected</translation>
    </message>
    <message>
        <source>循环次数须为 1–10000，脚本不超过 1 MiB</source>
        <translation>Use 1–10000 repeats and a script no larger than 1 MiB</translation>
    </message>
    <message>
        <source>第 %1 行无效：使用 SEND ID STD|EXT 字节 或 WAIT 毫秒；检查 ID 和长度</source>
        <translation>Invalid line %1. Use SEND ID STD|EXT bytes or WAIT milliseconds. Check the ID and length.</translation>
    </message>
    <message>
        <source>脚本为空</source>
        <translation>The script is empty</translation>
    </message>
    <message>
        <source>脚本已启动（发送日志表示已入队，硬件回执见仪表盘）</source>
        <translation>Script started. Log entries show queued frames. See the dashboard for device ACKs.</translation>
    </message>
    <message>
        <source>脚本执行完成</source>
        <translation>Script completed</translation>
    </message>
    <message>
        <source>循环 %1 / %2 · 行 %3 · 已入队 %4  %5</source>
        <translation>Repeat %1 / %2 · Line %3 · Queued %4  %5</translation>
    </message>
    <message>
        <source>发送失败，脚本已终止</source>
        <translation>Send failed. Script stopped.</translation>
    </message>
    <message>
        <source>脚本已停止（已入队报文可能仍会发送）</source>
        <translation>Script stopped. Queued frames may still be sent.</translation>
    </message>
    <message>
        <source>运行中不能导入脚本</source>
        <translation>Stop the running script before importing another</translation>
    </message>
    <message>
        <source>导入失败：请选择不超过 1 MiB 的本地 UTF-8 文本文件</source>
        <translation>Select a local UTF-8 text file no larger than 1 MiB</translation>
    </message>
    <message>
        <source>脚本已导入</source>
        <translation>Script imported</translation>
    </message>
    <message>
        <source>保存失败：</source>
        <translation>Could not save: </translation>
    </message>
    <message>
        <source>脚本已保存</source>
        <translation>Script saved</translation>
    </message>
    <message>
        <source>USB 发送已停止，脚本已终止</source>
        <translation>USB transmission stopped. The script was terminated.</translation>
    </message>
    <message>
        <source>请连接经典 CAN 模式；当前支持普通寻址 ISO-TP</source>
        <translation>Connect in Classical CAN mode with ISO-TP normal addressing</translation>
    </message>
    <message>
        <source>请求 ID 无效：请输入不超过 1FFFFFFF 的十六进制 ID</source>
        <translation>Invalid request ID. Enter a hexadecimal ID up to 1FFFFFFF.</translation>
    </message>
    <message>
        <source>请求 ID 无效：请输入不超过 7FF 的十六进制 ID</source>
        <translation>Invalid request ID. Enter a hexadecimal ID up to 7FF.</translation>
    </message>
    <message>
        <source>响应 ID 无效：请输入不超过 1FFFFFFF 的十六进制 ID</source>
        <translation>Invalid response ID. Enter a hexadecimal ID up to 1FFFFFFF.</translation>
    </message>
    <message>
        <source>响应 ID 无效：请输入不超过 7FF 的十六进制 ID</source>
        <translation>Invalid response ID. Enter a hexadecimal ID up to 7FF.</translation>
    </message>
    <message>
        <source>请求 ID 与响应 ID 不能相同</source>
        <translation>The request and response IDs must differ.</translation>
    </message>
    <message>
        <source>载荷无效：请输入成对的十六进制字节，例如 22 F1 90</source>
        <translation>Invalid payload. Enter hexadecimal bytes in pairs, for example 22 F1 90.</translation>
    </message>
    <message>
        <source>载荷长度须为 1–4095 字节</source>
        <translation>The payload must be 1–4095 bytes long.</translation>
    </message>
    <message>
        <source>服务 ID 无效：载荷的第一个字节不能为 00</source>
        <translation>Invalid service ID. The first payload byte cannot be 00.</translation>
    </message>
    <message>
        <source>超时无效：须为 100–10000 ms</source>
        <translation>Invalid timeout. Enter 100–10000 ms.</translation>
    </message>
    <message>
        <source>请求：</source>
        <translation>Request: </translation>
    </message>
    <message>
        <source>7F / 78：ECU 正在处理，继续等待</source>
        <translation>7F / 78: ECU response pending</translation>
    </message>
    <message>
        <source>忽略不匹配的负响应</source>
        <translation>Ignored an unmatched negative response</translation>
    </message>
    <message>
        <source>忽略 DID / 子功能不匹配的响应</source>
        <translation>Ignored a response with a different DID or subfunction</translation>
    </message>
    <message>
        <source>忽略服务 ID 不匹配的响应</source>
        <translation>Ignored a response with a different service ID</translation>
    </message>
    <message>
        <source>正响应：</source>
        <translation>Positive response: </translation>
    </message>
    <message>
        <source>负响应 NRC=0x%1：%2</source>
        <translation>Negative response NRC=0x%1: %2</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Send Failed</translation>
    </message>
    <message>
        <source>流控帧长度错误</source>
        <translation>Invalid flow-control frame length</translation>
    </message>
    <message>
        <source>流控等待次数超限</source>
        <translation>Too many flow-control wait frames</translation>
    </message>
    <message>
        <source>ECU 拒绝传输 / 无效流控状态</source>
        <translation>ECU refused transfer or sent an invalid flow status</translation>
    </message>
    <message>
        <source>无效 STmin</source>
        <translation>Invalid STmin</translation>
    </message>
    <message>
        <source>单帧长度 / 接收状态错误</source>
        <translation>Invalid single-frame length or receive state</translation>
    </message>
    <message>
        <source>首帧长度 / 接收状态错误</source>
        <translation>Invalid first-frame length or receive state</translation>
    </message>
    <message>
        <source>无效 ISO-TP 消息长度</source>
        <translation>Invalid ISO-TP message length</translation>
    </message>
    <message>
        <source>连续帧序号 / 长度错误</source>
        <translation>Invalid consecutive-frame sequence or length</translation>
    </message>
    <message>
        <source>超时：未收到预期响应 / 流控帧</source>
        <translation>Timed out waiting for the expected response or flow-control frame</translation>
    </message>
    <message>
        <source>诊断事务超过总时限（60 秒）</source>
        <translation>Diagnostic transaction exceeded 60 seconds</translation>
    </message>
    <message>
        <source>诊断已取消（已发送的请求无法撤回）</source>
        <translation>Diagnostics canceled. Requests already sent cannot be recalled.</translation>
    </message>
    <message>
        <source>连接状态改变，诊断已终止</source>
        <translation>Connection state changed. Diagnostics stopped.</translation>
    </message>
    <message>
        <source>USB 发送已停止，诊断已终止</source>
        <translation>USB transmission stopped. Diagnostics were terminated.</translation>
    </message>
    <message>
        <source>导入失败：%1</source>
        <translation>Import failed: %1</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Could not write %1: %2</translation>
    </message>
</context>
<context>
    <name>DbcManager</name>
    <message>
        <source>加载失败：文件无法读取或不包含有效 DBC 消息</source>
        <translation>Could not load the file or find any valid DBC messages</translation>
    </message>
    <message>
        <source>加载失败：文件的文本编码无效</source>
        <translation>Could not load the file: its text encoding is invalid</translation>
    </message>
    <message>
        <source>加载失败：文件中没有有效的 DBC 消息</source>
        <translation>Could not load the file: it contains no valid DBC messages</translation>
    </message>
    <message>
        <source>保存失败：没有接收数据或目标文件无法写入</source>
        <translation>No received data to save or the destination is not writable</translation>
    </message>
    <message>
        <source>接收数据已保存</source>
        <translation>Received data saved</translation>
    </message>
    <message>
        <source>请选择发送消息，并填写大于 0 的间隔和循环次数</source>
        <translation>Select messages to send and enter positive intervals and a positive repeat count</translation>
    </message>
    <message>
        <source>发送数据必须是与 DLC 字节数一致的十六进制数据</source>
        <translation>Enter hexadecimal data with the number of bytes specified by DLC</translation>
    </message>
    <message>
        <source>发送已停止：请检查设备连接、总线模式和数据长度</source>
        <translation>Sending stopped. Check the device connection, bus mode and data length.</translation>
    </message>
    <message>
        <source>DBC 发送调度完成，实际发送结果请查看设备收发记录</source>
        <translation>DBC sending schedule finished. See the device trace for transmit results.</translation>
    </message>
    <message>
        <source>加载失败：%1</source>
        <translation>Could not load the file: %1</translation>
    </message>
    <message>
        <source>保存失败：%1</source>
        <translation>Could not save: %1</translation>
    </message>
    <message>
        <source>保存失败：无法写入 %1</source>
        <translation>Could not write %1</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>正在检测中，请稍候...</source>
        <translation>Checking for updates…</translation>
    </message>
    <message>
        <source>未配置更新服务器，无法检查更新。</source>
        <translation>No update server is configured; cannot check for updates.</translation>
    </message>
    <message>
        <source>正在连接服务器获取上位机版本信息...</source>
        <translation>Contacting the server for update information…</translation>
    </message>
    <message>
        <source>获取版本信息失败: %1</source>
        <translation>Could not retrieve version information: %1</translation>
    </message>
    <message>
        <source>解析 JSON 配置失败，格式无效。</source>
        <translation>The JSON configuration is invalid.</translation>
    </message>
    <message>
        <source>JSON 配置中未找到 pc 节点。</source>
        <translation>The JSON configuration is missing the pc entry.</translation>
    </message>
    <message>
        <source>服务器未提供有效的上位机版本号。</source>
        <translation>The server did not provide a valid application version.</translation>
    </message>
    <message>
        <source>无法获取当前PC软件版本号。</source>
        <translation>Could not determine the current application version.</translation>
    </message>
    <message>
        <source>上位机安装包下载地址无效。</source>
        <translation>The application installer URL is invalid.</translation>
    </message>
    <message>
        <source>发现新版本 %1</source>
        <translation>Version %1 is available</translation>
    </message>
    <message>
        <source>当前已是最新版本 %1</source>
        <translation>You have the latest version (%1)</translation>
    </message>
    <message>
        <source>当前版本 %1 已高于服务器版本 %2</source>
        <translation>Installed version %1 is newer than server version %2</translation>
    </message>
    <message>
        <source>固件下载地址为空。</source>
        <translation>The download URL is missing.</translation>
    </message>
    <message>
        <source>正在下载PC软件...</source>
        <translation>Downloading the application…</translation>
    </message>
    <message>
        <source>已取消软件下载，可重新开始升级。</source>
        <translation>Application download canceled. You can restart the update.</translation>
    </message>
    <message>
        <source>PC软件下载失败：%1 (HTTP %2 / Error %3)</source>
        <translation>Could not download the application: %1 (HTTP %2 / Error %3)</translation>
    </message>
    <message>
        <source>创建升级缓存目录失败！</source>
        <translation>Could not create the update cache folder</translation>
    </message>
    <message>
        <source>保存软件文件失败！</source>
        <translation>Could not save the installer</translation>
    </message>
    <message>
        <source>PC升级包写入不完整！</source>
        <translation>The installer was only partially written</translation>
    </message>
    <message>
        <source>下载完成，正在进行 %1 校验...</source>
        <translation>Download complete. Verifying %1…</translation>
    </message>
    <message>
        <source>%1 校验未通过，文件可能损坏！</source>
        <translation>%1 verification failed. The file may be corrupt.</translation>
    </message>
    <message>
        <source>软件下载完成，%1 校验正确，正在启动升级...</source>
        <translation>Download complete and %1 verified. Starting the update…</translation>
    </message>
    <message>
        <source>启动PC升级程序失败！</source>
        <translation>Could not start the application installer</translation>
    </message>
    <message>
        <source>不支持的安装包校验类型：%1</source>
        <translation>Unsupported installer checksum type: %1</translation>
    </message>
    <message>
        <source>安装包超过 %1 MiB 上限，已停止下载。</source>
        <translation>The installer exceeds the %1 MiB limit; the download was stopped.</translation>
    </message>
</context>
<context>
    <name>McuUpdater</name>
    <message>
        <source>未连接 BRIVET 设备，请先连接设备后再进行固件升级。</source>
        <translation>Connect a BRIVET device before updating its firmware.</translation>
    </message>
    <message>
        <source>MCU固件升级正在进行中，请稍候...</source>
        <translation>An MCU firmware update is already in progress…</translation>
    </message>
    <message>
        <source>获取MCU版本失败或等待应答超时。</source>
        <translation>Could not read the MCU version or the request timed out.</translation>
    </message>
    <message>
        <source>正在检测MCU固件版本，请稍候...</source>
        <translation>Checking the MCU firmware version…</translation>
    </message>
    <message>
        <source>未配置更新服务器，无法检查更新。</source>
        <translation>No update server is configured; cannot check for updates.</translation>
    </message>
    <message>
        <source>正在连接服务器获取MCU固件版本...</source>
        <translation>Contacting the server for the MCU firmware version…</translation>
    </message>
    <message>
        <source>获取MCU固件版本失败：%1</source>
        <translation>Could not retrieve the MCU firmware version: %1</translation>
    </message>
    <message>
        <source>MCU固件版本JSON解析失败。</source>
        <translation>Could not parse the MCU firmware version from JSON.</translation>
    </message>
    <message>
        <source>版本配置中未找到mcu节点。</source>
        <translation>The version configuration is missing the mcu entry.</translation>
    </message>
    <message>
        <source>服务器MCU最新版本：%1</source>
        <translation>Latest MCU firmware version: %1</translation>
    </message>
    <message>
        <source>服务器未提供MCU固件版本号。</source>
        <translation>The server did not provide an MCU firmware version.</translation>
    </message>
    <message>
        <source>服务器MCU版本为空，请先检测最新版本。</source>
        <translation>No server firmware version is available. Check for updates first.</translation>
    </message>
    <message>
        <source>MCU固件下载地址为空，请先检测最新版本。</source>
        <translation>No firmware download URL is available. Check for updates first.</translation>
    </message>
    <message>
        <source>MCU固件版本号格式无效：%1</source>
        <translation>Invalid MCU firmware version: %1</translation>
    </message>
    <message>
        <source>正在下载MCU固件 %1...</source>
        <translation>Downloading MCU firmware %1…</translation>
    </message>
    <message>
        <source>正在下载MCU固件：%1%</source>
        <translation>Downloading MCU firmware: %1%</translation>
    </message>
    <message>
        <source>设备已断开，固件升级已中止。</source>
        <translation>Device disconnected. Firmware update aborted.</translation>
    </message>
    <message>
        <source>已取消固件下载，可重新开始升级。</source>
        <translation>Firmware download canceled. You can restart the update.</translation>
    </message>
    <message>
        <source>MCU固件下载失败：%1</source>
        <translation>MCU firmware download failed: %1</translation>
    </message>
    <message>
        <source>服务器返回的MCU固件为空。</source>
        <translation>The server returned an empty firmware file.</translation>
    </message>
    <message>
        <source>创建MCU固件缓存目录失败。</source>
        <translation>Could not create the MCU firmware cache folder.</translation>
    </message>
    <message>
        <source>保存MCU固件失败：%1</source>
        <translation>Could not save the MCU firmware: %1</translation>
    </message>
    <message>
        <source>MCU固件文件写入不完整。</source>
        <translation>The MCU firmware file was only partially written.</translation>
    </message>
    <message>
        <source>MCU固件%1校验失败，文件可能损坏。</source>
        <translation>MCU firmware %1 verification failed. The file may be corrupt.</translation>
    </message>
    <message>
        <source>MCU固件下载完成，%1校验正确，准备升级...</source>
        <translation>MCU firmware downloaded and %1 verified. Preparing the update…</translation>
    </message>
    <message>
        <source>MCU固件文件不存在。</source>
        <translation>The MCU firmware file is missing.</translation>
    </message>
    <message>
        <source>MCU固件打开失败：%1</source>
        <translation>Could not open the MCU firmware: %1</translation>
    </message>
    <message>
        <source>MCU固件文件为空。</source>
        <translation>The MCU firmware file is empty.</translation>
    </message>
    <message>
        <source>MCU固件版本号无效，无法开始升级。</source>
        <translation>Cannot start the update because the firmware version is invalid.</translation>
    </message>
    <message>
        <source>固件准备完成，大小：%1 Bytes，准备开始升级...</source>
        <translation>Firmware ready (%1 bytes). Starting the update…</translation>
    </message>
    <message>
        <source>固件升级已取消，未提交新固件，可重新开始升级。</source>
        <translation>Firmware update canceled before commit. You can restart the update.</translation>
    </message>
    <message>
        <source>正在通知MCU开始固件升级...</source>
        <translation>Requesting a firmware update from the MCU…</translation>
    </message>
    <message>
        <source>IAP START命令发送失败或等待应答超时。</source>
        <translation>IAP START failed to send or timed out.</translation>
    </message>
    <message>
        <source>MCU已进入升级状态，开始发送固件数据...</source>
        <translation>The MCU is ready for the update. Sending firmware data…</translation>
    </message>
    <message>
        <source>IAP DATA发送失败或等待应答超时，Offset：0x%1</source>
        <translation>IAP DATA failed or timed out at offset 0x%1</translation>
    </message>
    <message>
        <source>正在写入MCU固件：%1 / %2 Bytes</source>
        <translation>Writing MCU firmware: %1 / %2 bytes</translation>
    </message>
    <message>
        <source>正在最终校验与提交固件，此阶段不能取消，请保持连接...</source>
        <translation>Verifying and committing firmware. Keep the device connected. This stage cannot be canceled.</translation>
    </message>
    <message>
        <source>IAP END失败或等待MCU校验应答超时。</source>
        <translation>IAP END failed or timed out waiting for MCU verification.</translation>
    </message>
    <message>
        <source>MCU固件升级完成，固件大小及CRC32校验成功。</source>
        <translation>MCU firmware updated. File size and CRC32 verified.</translation>
    </message>
    <message>
        <source>正在取消：等待当前数据包结束后停止，不再提交固件（最长约 3 秒）...</source>
        <translation>Canceling after the current packet (up to about 3 seconds). The firmware will not be committed.</translation>
    </message>
    <message>
        <source>不支持的MCU固件校验类型：%1</source>
        <translation>Unsupported MCU firmware checksum type: %1</translation>
    </message>
    <message>
        <source>MCU固件超过 %1 MiB 上限，已停止下载。</source>
        <translation>The MCU firmware exceeds the %1 MiB limit; the download was stopped.</translation>
    </message>
</context>
<context>
    <name>DialogPath</name>
    <message>
        <source>未选择文件</source>
        <translation>No file chosen</translation>
    </message>
    <message>
        <source>不是本地文件：%1</source>
        <translation>Not a local file: %1</translation>
    </message>
    <message>
        <source>无法确定文件所在的文件夹：%1</source>
        <translation>Cannot tell which folder holds %1</translation>
    </message>
</context>
<context>
    <name>TypedFileDialog</name>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>“%1”已存在。要替换它吗？</source>
        <translation>“%1” already exists. Replace it?</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>文件类型</source>
        <translation>Files of type</translation>
    </message>
</context>
<context>
    <name>DashboardView</name>
    <message>
        <source>BRS 波特率切换</source>
        <translation>BRS bit rate switching</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>数据(Hex)</source>
        <translation>Data (Hex)</translation>
    </message>
    <message>
        <source>远程帧不携带数据</source>
        <translation>Remote frames carry no data</translation>
    </message>
    <message>
        <source>周期(ms):</source>
        <translation>Period (ms):</translation>
    </message>
    <message>
        <source>延时(ms):</source>
        <translation>Delay (ms):</translation>
    </message>
    <message>
        <source>➕ 添加</source>
        <translation>➕ Add</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>BRS 开</source>
        <translation>BRS on</translation>
    </message>
    <message>
        <source>BRS 关</source>
        <translation>BRS off</translation>
    </message>
    <message>
        <source>ID / 数据</source>
        <translation>ID / Data</translation>
    </message>
    <message>
        <source>搜索每组最新报文的 CAN ID 或数据</source>
        <translation>Search the CAN ID or data of the latest frame in each group</translation>
    </message>
    <message>
        <source>筛选当前窗口的 CAN ID 或数据；滚轮上翻可查看更早记录</source>
        <translation>Filter the current view by CAN ID or data. Scroll up for older frames.</translation>
    </message>
    <message>
        <source>全方向</source>
        <translation>All directions</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>RX</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>TX</translation>
    </message>
    <message>
        <source>全类型</source>
        <translation>All types</translation>
    </message>
    <message>
        <source>错误帧</source>
        <translation>Error Frame</translation>
    </message>
    <message>
        <source>已启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>已停用</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>软件滤波 · </source>
        <translation>Software Filter · </translation>
    </message>
    <message>
        <source>，已展开</source>
        <translation>, expanded</translation>
    </message>
    <message>
        <source>，已收起</source>
        <translation>, collapsed</translation>
    </message>
    <message>
        <source>按 CAN ID 筛选聚合报文</source>
        <translation>Filter grouped frames by CAN ID</translation>
    </message>
    <message>
        <source>按 CAN ID 筛选当前实时窗口或历史页，仅影响报文列表显示</source>
        <translation>Filter the live or history view by CAN ID. This only affects the displayed list.</translation>
    </message>
    <message>
        <source>软件</source>
        <translation>Software</translation>
    </message>
    <message>
        <source>软件滤波</source>
        <translation>Software Filter</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>白名单</source>
        <translation>Allowlist</translation>
    </message>
    <message>
        <source>全收</source>
        <translation>Accept all</translation>
    </message>
    <message>
        <source>硬件</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>硬件滤波</source>
        <translation>Hardware filter</translation>
    </message>
    <message>
        <source>▶ 继续</source>
        <translation>▶ Resume</translation>
    </message>
    <message>
        <source>⏸ 暂停</source>
        <translation>⏸ Pause</translation>
    </message>
    <message>
        <source>自动滚动</source>
        <translation>Auto-scroll</translation>
    </message>
    <message>
        <source>🗑️ 清空</source>
        <translation>🗑️ Clear</translation>
    </message>
    <message>
        <source>⏹ 停录</source>
        <translation>⏹ Stop Rec.</translation>
    </message>
    <message>
        <source>⏺ 录制</source>
        <translation>⏺ Record</translation>
    </message>
    <message>
        <source>⏹ 停止录制</source>
        <translation>⏹ Stop Recording</translation>
    </message>
    <message>
        <source>⏺ 开始录制</source>
        <translation>⏺ Record</translation>
    </message>
    <message>
        <source>硬件接收模式</source>
        <translation>Hardware receive mode</translation>
    </message>
    <message>
        <source>全部接收</source>
        <translation>Accept all</translation>
    </message>
    <message>
        <source>重新读取</source>
        <translation>Read again</translation>
    </message>
    <message>
        <source>添加规则</source>
        <translation>Add rule</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>标准 ID</source>
        <translation>Standard ID</translation>
    </message>
    <message>
        <source>扩展 ID</source>
        <translation>Extended ID</translation>
    </message>
    <message>
        <source>掩码</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>CAN ID 滤波规则</source>
        <translation>CAN ID Filter Rules</translation>
    </message>
    <message>
        <source>只显示匹配项</source>
        <translation>Show Matches</translation>
    </message>
    <message>
        <source>隐藏匹配项</source>
        <translation>Hide Matches</translation>
    </message>
    <message>
        <source>停用</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>传输方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>数据 (HEX)</source>
        <translation>Data (HEX)</translation>
    </message>
    <message>
        <source>帧数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>  (时:分:秒.毫秒.微秒)</source>
        <translation>  (hh:mm:ss.mmm.uuu)</translation>
    </message>
    <message>
        <source>单帧发送</source>
        <translation>Single Send</translation>
    </message>
    <message>
        <source>周期发送</source>
        <translation>Periodic Send</translation>
    </message>
    <message>
        <source>列表发送</source>
        <translation>Sequence Send</translation>
    </message>
    <message>
        <source>ID 递增</source>
        <translation>Increment ID</translation>
    </message>
    <message>
        <source>数据递增</source>
        <translation>Increment Data</translation>
    </message>
    <message>
        <source>发送次数:</source>
        <translation>Count:</translation>
    </message>
    <message>
        <source>间隔(ms):</source>
        <translation>Interval (ms):</translation>
    </message>
    <message>
        <source>发送耗时 </source>
        <translation>Elapsed </translation>
    </message>
    <message>
        <source>发送中…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>发送 🚀</source>
        <translation>Send 🚀</translation>
    </message>
    <message>
        <source>设备未连接，请先点击顶部的“连接”</source>
        <translation>No device connected. Click Connect in the toolbar.</translation>
    </message>
    <message>
        <source>停止 ⏹</source>
        <translation>Stop ⏹</translation>
    </message>
    <message>
        <source>周期发送列表为空。请添加任务并点击全部发送调度。</source>
        <translation>No periodic tasks. Add a task and click Send All.</translation>
    </message>
    <message>
        <source>全部发送</source>
        <translation>Send All</translation>
    </message>
    <message>
        <source>全部停止</source>
        <translation>Stop All</translation>
    </message>
    <message>
        <source>全部清空</source>
        <translation>Clear All</translation>
    </message>
    <message>
        <source>总计: </source>
        <translation>Total: </translation>
    </message>
    <message>
        <source>删除当前行</source>
        <translation>Delete Row</translation>
    </message>
    <message>
        <source>序列为空。系统将从上到下依次发送列表中的报文。</source>
        <translation>No frames in the sequence. Frames are sent in list order.</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>📋 复制本行</source>
        <translation>📋 Copy Row</translation>
    </message>
    <message>
        <source>🚀 添加到单帧发送</source>
        <translation>🚀 Add to Single Send</translation>
    </message>
    <message>
        <source>📝 添加到列表发送</source>
        <translation>📝 Add to Sequence</translation>
    </message>
    <message>
        <source>🔄 添加到周期发送</source>
        <translation>🔄 Add to Periodic Send</translation>
    </message>
    <message>
        <source>重置本行高亮</source>
        <translation>Reset Row Highlights</translation>
    </message>
    <message>
        <source>重置全部高亮</source>
        <translation>Reset All Highlights</translation>
    </message>
    <message>
        <source>🗑 清空当前数据</source>
        <translation>🗑 Clear Trace</translation>
    </message>
</context>
<context>
    <name>HexEditorWindow</name>
    <message>
        <source>Hex 数据高级编辑</source>
        <translation>Hex Data Editor</translation>
    </message>
    <message>
        <source>OVR (改写)</source>
        <translation>OVR (Overwrite)</translation>
    </message>
    <message>
        <source>INS (插入)</source>
        <translation>INS (Insert)</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认并应用</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>ConnectDialog</name>
    <message>
        <source>设备管理</source>
        <translation>Device Manager</translation>
    </message>
    <message>
        <source>基本设置</source>
        <translation>General</translation>
    </message>
    <message>
        <source>CAN 波特率检测</source>
        <translation>CAN baud scan</translation>
    </message>
    <message>
        <source>CAN FD 波特率检测</source>
        <translation>CAN FD baud scan</translation>
    </message>
    <message>
        <source>设备与通道</source>
        <translation>Device and Channel</translation>
    </message>
    <message>
        <source>刷新设备列表</source>
        <translation>Refresh Device List</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>通道 1</source>
        <translation>Channel 1</translation>
    </message>
    <message>
        <source>通信模式</source>
        <translation>Bus Mode</translation>
    </message>
    <message>
        <source>CAN 模式</source>
        <translation>CAN Mode</translation>
    </message>
    <message>
        <source>CAN-FD 模式</source>
        <translation>CAN FD Mode</translation>
    </message>
    <message>
        <source>仲裁波特率 (Kbit/s)</source>
        <translation>Arbitration Bitrate (kbit/s)</translation>
    </message>
    <message>
        <source>仲裁采样点</source>
        <translation>Arbitration Sample Point</translation>
    </message>
    <message>
        <source>数据波特率 (Kbit/s)</source>
        <translation>Data Bitrate (kbit/s)</translation>
    </message>
    <message>
        <source>数据采样点</source>
        <translation>Data Sample Point</translation>
    </message>
    <message>
        <source>配置摘要</source>
        <translation>Configuration Summary</translation>
    </message>
    <message>
        <source>自定义…</source>
        <translation>Custom…</translation>
    </message>
    <message>
        <source>请选择数据波特率</source>
        <translation>Select a data bit rate</translation>
    </message>
    <message>
        <source>输入 kbit/s</source>
        <translation>Enter kbit/s</translation>
    </message>
    <message>
        <source>识别 (%1%)</source>
        <translation>Detected (%1%)</translation>
    </message>
    <message>
        <source>自动 (</source>
        <translation>Auto (</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>无合适配置</source>
        <translation>No matching timing</translation>
    </message>
    <message>
        <source>未知状态 0x%1</source>
        <translation>Unknown status 0x%1</translation>
    </message>
    <message>
        <source>待选择</source>
        <translation>Pending selection</translation>
    </message>
    <message>
        <source>请输入大于 0 且不超过 %1 kbit/s 的波特率</source>
        <translation>Enter a bit rate above 0 and up to %1 kbit/s</translation>
    </message>
    <message>
        <source>标准: </source>
        <translation>Arbitration: </translation>
    </message>
    <message>
        <source> · 采样点 </source>
        <translation> · Sample point </translation>
    </message>
    <message>
        <source>
数据: </source>
        <translation>
Data: </translation>
    </message>
    <message>
        <source>
设备版本: </source>
        <translation>
Device version: </translation>
    </message>
    <message>
        <source>静默监听 · 请让对端持续发送报文</source>
        <translation>Listen only · Keep the other node transmitting</translation>
    </message>
    <message>
        <source>已测试的波特率</source>
        <translation>Tested bit rates</translation>
    </message>
    <message>
        <source>仲裁段 (kbit/s)</source>
        <translation>Arbitration (kbit/s)</translation>
    </message>
    <message>
        <source>数据段 (kbit/s)</source>
        <translation>Data (kbit/s)</translation>
    </message>
    <message>
        <source>检测状态</source>
        <translation>Scan status</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>仅填入仲裁波特率</source>
        <translation>Fill arbitration rate only</translation>
    </message>
    <message>
        <source>填入基本设置</source>
        <translation>Fill basic settings</translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开设备</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>开始识别</source>
        <translation>Start Detection</translation>
    </message>
    <message>
        <source>取消识别</source>
        <translation>Cancel scan</translation>
    </message>
    <message>
        <source>识别中…</source>
        <translation>Detecting…</translation>
    </message>
    <message>
        <source>正在连接设备…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>正在取消识别…</source>
        <translation>Cancelling scan…</translation>
    </message>
    <message>
        <source>取消未确认，等待扫描结果。</source>
        <translation>Cancellation not confirmed. Waiting for the scan result.</translation>
    </message>
    <message>
        <source>固件升级中，连接操作暂不可用</source>
        <translation>Connection controls are unavailable during firmware update</translation>
    </message>
    <message>
        <source>正在识别波特率，请让总线持续发送报文…</source>
        <translation>Detecting bitrate. Keep traffic flowing on the bus…</translation>
    </message>
    <message>
        <source>请选择数据波特率。</source>
        <translation>Select a data bit rate.</translation>
    </message>
    <message>
        <source>设备已连接</source>
        <translation>Device connected</translation>
    </message>
    <message>
        <source>设备未连接，可直接识别波特率，无需先连接</source>
        <translation>Device disconnected. You can start bitrate detection now.</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>Confirmed</translation>
    </message>
    <message>
        <source>未确认组合</source>
        <translation>Pair not confirmed</translation>
    </message>
    <message>
        <source>未回报候选速率</source>
        <translation>Candidate rate not reported</translation>
    </message>
    <message>
        <source>仅确认仲裁段</source>
        <translation>Arbitration confirmed only</translation>
    </message>
    <message>
        <source>请让对端发送带 BRS 的 CAN FD 报文后重试，或手动选择数据波特率。</source>
        <translation>Retry with CAN FD traffic using BRS, or select a data bit rate manually.</translation>
    </message>
    <message>
        <source>识别已取消</source>
        <translation>Scan cancelled</translation>
    </message>
    <message>
        <source>未确认波特率</source>
        <translation>Bit rate not confirmed</translation>
    </message>
    <message>
        <source>CAN FD 扫描失败（%1）</source>
        <translation>CAN FD scan failed (%1)</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDisplay</name>
    <message>
        <source>获取设备信息失败或超时</source>
        <translation>Could not read device information or the request timed out</translation>
    </message>
    <message>
        <source>读取设备响应超时或失败</source>
        <translation>Device response failed or timed out</translation>
    </message>
</context>
<context>
    <name>BusOverview</name>
    <message>
        <source>总线概览</source>
        <translation>Bus Overview</translation>
    </message>
    <message>
        <source>120Ω 终端电阻</source>
        <translation>120 Ω Termination</translation>
    </message>
    <message>
        <source>已接入</source>
        <translation>On</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>总线状态：</source>
        <translation>Bus state: </translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>等待上报</source>
        <translation>Awaiting report</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>告警</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>被动错误</source>
        <translation>Error passive</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>Bus off</translation>
    </message>
    <message>
        <source>状态未知</source>
        <translation>Unknown state</translation>
    </message>
    <message>
        <source>TX错误：</source>
        <translation>TX errors: </translation>
    </message>
    <message>
        <source>RX错误：</source>
        <translation>RX errors: </translation>
    </message>
    <message>
        <source>最近错误：</source>
        <translation>Last error: </translation>
    </message>
    <message>
        <source>未上报</source>
        <translation>No report</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>位填充错误</source>
        <translation>Stuff error</translation>
    </message>
    <message>
        <source>格式错误</source>
        <translation>Form error</translation>
    </message>
    <message>
        <source>ACK错误</source>
        <translation>ACK error</translation>
    </message>
    <message>
        <source>隐性位错误</source>
        <translation>Recessive bit error</translation>
    </message>
    <message>
        <source>显性位错误</source>
        <translation>Dominant bit error</translation>
    </message>
    <message>
        <source>CRC错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>错误码 </source>
        <translation>Error code </translation>
    </message>
    <message>
        <source>查看详细诊断 &gt;</source>
        <translation>Diagnostics &gt;</translation>
    </message>
    <message>
        <source>活跃 ID (TOP 5)</source>
        <translation>Top 5 Active IDs</translation>
    </message>
</context>
<context>
    <name>CanDiagnosticDialog</name>
    <message>
        <source>等待上报</source>
        <translation>Awaiting report</translation>
    </message>
    <message>
        <source>未上报</source>
        <translation>No report</translation>
    </message>
    <message>
        <source>CAN 详细诊断</source>
        <translation>CAN Diagnostics</translation>
    </message>
    <message>
        <source>设备未连接。</source>
        <translation>No device connected.</translation>
    </message>
    <message>
        <source>显示最近一次 MCU 主动上报的状态，变化时自动更新。</source>
        <translation>Shows the latest CAN status reported by the MCU and updates automatically.</translation>
    </message>
    <message>
        <source>尚未收到 MCU 诊断上报。</source>
        <translation>Waiting for the first diagnostic report from the MCU.</translation>
    </message>
    <message>
        <source>总线状态</source>
        <translation>Bus State</translation>
    </message>
    <message>
        <source>最近协议错误 / 原始码</source>
        <translation>Last Protocol Error / Raw Code</translation>
    </message>
    <message>
        <source>TX 错误计数 (TEC)</source>
        <translation>TX Error Counter (TEC)</translation>
    </message>
    <message>
        <source>RX 错误计数 (REC)</source>
        <translation>RX Error Counter (REC)</translation>
    </message>
    <message>
        <source>总线状态：0 正常 · 1 告警 · 2 被动错误 · 3 离线</source>
        <translation>Bus states: 0 Active · 1 Warning · 2 Error passive · 3 Bus off</translation>
    </message>
    <message>
        <source>TEC / REC 是硬件错误计数，不代表失败帧数。</source>
        <translation>TEC and REC count hardware errors independently of the number of failed frames.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>RealtimeChartManager</name>
    <message>
        <source>参数%1</source>
        <translation>Parameter %1</translation>
    </message>
    <message>
        <source>名称不能为空</source>
        <translation>Name is required</translation>
    </message>
    <message>
        <source>整数参数或枚举超出有效范围</source>
        <translation>An integer parameter or option is out of range</translation>
    </message>
    <message>
        <source>CAN ID 无效或超出所选帧类型范围</source>
        <translation>Invalid CAN ID or ID out of range for the selected frame type</translation>
    </message>
    <message>
        <source>CAN 数据长度最多为 8 字节</source>
        <translation>CAN data is limited to 8 bytes</translation>
    </message>
    <message>
        <source>CAN-FD 数据长度应为 0–8、12、16、20、24、32、48 或 64</source>
        <translation>CAN FD data length must be 0–8, 12, 16, 20, 24, 32, 48 or 64 bytes</translation>
    </message>
    <message>
        <source>所选位范围超出数据长度</source>
        <translation>The selected bits exceed the data length</translation>
    </message>
    <message>
        <source>浮点支持 IEEE 754 的 16/32/64 位，必须从字节边界开始（起始位 0）</source>
        <translation>IEEE 754 floating point supports 16, 32 or 64 bits and must start at a byte boundary (bit 0)</translation>
    </message>
    <message>
        <source>缩放和偏移必须是有限数值</source>
        <translation>Scale and offset must be finite numbers</translation>
    </message>
    <message>
        <source>逻辑值应为位宽范围内的无符号十进制整数</source>
        <translation>The logic value must be an unsigned decimal integer that fits the bit width</translation>
    </message>
    <message>
        <source>曲线颜色或显示开关无效</source>
        <translation>Invalid curve color or visibility option</translation>
    </message>
    <message>
        <source>最多配置 16 个参数</source>
        <translation>Up to 16 parameters are supported</translation>
    </message>
    <message>
        <source>采样/显示设置无效：间隔 0–60000 ms，刷新 16–1000 ms，缓存 1–600 秒、100–100000 点，时间窗不能超过缓存时长</source>
        <translation>Use a 0–60000 ms recording interval, a 16–1000 ms refresh interval and a cache of 1–600 s and 100–100000 points. The time window must fit within the cache duration.</translation>
    </message>
    <message>
        <source>纵轴下限必须小于上限，且范围必须为有限数值</source>
        <translation>Enter finite Y-axis limits with the minimum below the maximum</translation>
    </message>
    <message>
        <source>显示开关格式无效</source>
        <translation>Invalid display option</translation>
    </message>
    <message>
        <source>第 %1 行：</source>
        <translation>Row %1: </translation>
    </message>
    <message>
        <source>设备已断开，采集停止，已有数据保留</source>
        <translation>Device disconnected. Recording stopped and existing data kept.</translation>
    </message>
    <message>
        <source>请连接设备并配置参数</source>
        <translation>Connect a device and configure parameters</translation>
    </message>
    <message>
        <source>正在按参数配置解析 CAN 接收数据，不依赖 DBC</source>
        <translation>Decoding incoming CAN data using the configured parameters</translation>
    </message>
    <message>
        <source>已停止采集，曲线保留</source>
        <translation>Recording stopped. Curves kept.</translation>
    </message>
    <message>
        <source>配置已应用，旧缓存已清除；点击开始采集 CAN 数据</source>
        <translation>Configuration applied and cache cleared. Click Start Recording to begin.</translation>
    </message>
    <message>
        <source>没有可导出的数据</source>
        <translation>No data to export</translation>
    </message>
    <message>
        <source>导出失败：</source>
        <translation>Could not export: </translation>
    </message>
    <message>
        <source>CSV 写入失败</source>
        <translation>Could not write CSV</translation>
    </message>
    <message>
        <source>已导出当前缓存，含原始值、物理值及字节配置</source>
        <translation>Exported the current cache with raw values, physical values and byte settings</translation>
    </message>
    <message>
        <source>无法读取配置或文件超过 1 MB</source>
        <translation>Could not read the configuration or the file exceeds 1 MB</translation>
    </message>
    <message>
        <source>配置格式无效；需要 brivet-raw-chart v1 JSON 文件</source>
        <translation>Invalid configuration. Select a brivet-raw-chart v1 JSON file.</translation>
    </message>
    <message>
        <source>配置导出失败</source>
        <translation>Could not export the configuration</translation>
    </message>
    <message>
        <source>配置已导出</source>
        <translation>Configuration exported</translation>
    </message>
    <message>
        <source>无法读取配置：%1</source>
        <translation>Could not read the configuration: %1</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>CSV 写入失败：%1</source>
        <translation>Could not write CSV to %1</translation>
    </message>
    <message>
        <source>配置导出失败：%1</source>
        <translation>Could not export the configuration to %1</translation>
    </message>
</context>
<context>
    <name>PlaybackView</name>
    <message>
        <source>请先选择回放文件。</source>
        <translation>Choose a file to play back first.</translation>
    </message>
    <message>
        <source>选择回放日志文件</source>
        <translation>Select Trace for Playback</translation>
    </message>
    <message>
        <source>CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)</source>
        <translation>CAN Data (*.brvt *.csv *.asc *.blf *.trc)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>回放数据（离线）</source>
        <translation>Offline Trace</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame Type</translation>
    </message>
    <message>
        <source>数据 (HEX)</source>
        <translation>Data (HEX)</translation>
    </message>
    <message>
        <source>离线数据回放引擎 (Playback)</source>
        <translation>Offline Playback</translation>
    </message>
    <message>
        <source>数据文件:</source>
        <translation>Trace File:</translation>
    </message>
    <message>
        <source>请选择 BRVT / CSV / ASC / BLF / TRC 数据文件</source>
        <translation>Select a BRVT, CSV, ASC, BLF or TRC file</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>▶ 继续</source>
        <translation>▶ Resume</translation>
    </message>
    <message>
        <source>▶ 播放</source>
        <translation>▶ Play</translation>
    </message>
    <message>
        <source>⏸ 暂停</source>
        <translation>⏸ Pause</translation>
    </message>
    <message>
        <source>⏹ 停止</source>
        <translation>⏹ Stop</translation>
    </message>
    <message>
        <source>  |  回放倍速:</source>
        <translation>  ·  Speed:</translation>
    </message>
    <message>
        <source> 倍速</source>
        <translation>×</translation>
    </message>
    <message>
        <source>进度: %1 / %2 帧</source>
        <translation>Progress: %1 / %2 frames</translation>
    </message>
</context>
<context>
    <name>ScriptSendView</name>
    <message>
        <source>UDS 诊断请求进行中，完成或取消后可运行脚本</source>
        <translation>A UDS request is open. Run the script once it completes or is cancelled.</translation>
    </message>
    <message>
        <source>脚本发送</source>
        <translation>Script Sender</translation>
    </message>
    <message>
        <source>导入脚本</source>
        <translation>Import Script</translation>
    </message>
    <message>
        <source>保存脚本</source>
        <translation>Save Script</translation>
    </message>
    <message>
        <source>内置 CAN 指令脚本 · 使用当前连接通道
SEND 十六进制ID STD|EXT 数据字节；WAIT 毫秒（1–600000）；# 开头为注释。发送间隔至少 10 ms。</source>
        <translation>Built-in CAN commands use the connected channel.
SEND hexID STD|EXT data bytes. WAIT milliseconds (1–600000). # starts a comment. Sends are at least 10 ms apart.</translation>
    </message>
    <message>
        <source># 发送两条标准 CAN 报文
SEND 123 STD 01 02 03 04
WAIT 100
SEND 456 STD AA BB CC DD
WAIT 100</source>
        <translation># Send two standard CAN frames
SEND 123 STD 01 02 03 04
WAIT 100
SEND 456 STD AA BB CC DD
WAIT 100</translation>
    </message>
    <message>
        <source>CAN 脚本 (*.txt *.can)</source>
        <translation>CAN Scripts (*.txt *.can)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>CAN 脚本 (*.can)</source>
        <translation>CAN Scripts (*.can)</translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text Files (*.txt)</translation>
    </message>
    <message>
        <source>循环次数</source>
        <translation>Repeat Count</translation>
    </message>
    <message>
        <source>▶ 运行脚本</source>
        <translation>▶ Run Script</translation>
    </message>
    <message>
        <source>■ 停止</source>
        <translation>■ Stop</translation>
    </message>
    <message>
        <source>清空日志</source>
        <translation>Clear Log</translation>
    </message>
    <message>
        <source>正在执行</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>请先连接设备</source>
        <translation>Connect a device first</translation>
    </message>
</context>
<context>
    <name>UdsDiagnosticView</name>
    <message>
        <source>UDS 诊断</source>
        <translation>UDS Diagnostics</translation>
    </message>
    <message>
        <source>经典 CAN · ISO-TP 普通寻址 · 当前连接通道
支持 11/29 位 ID、单帧及多帧收发；填写 UDS 载荷，无需手动添加 PCI。填充字节为 00。</source>
        <translation>Classical CAN · ISO-TP normal addressing · Current channel
Supports 11- and 29-bit IDs and single- and multi-frame transfers. Enter the UDS payload. PCI is added automatically and padding uses 00.</translation>
    </message>
    <message>
        <source>请求 ID（HEX）</source>
        <translation>Request ID (hex)</translation>
    </message>
    <message>
        <source>响应 ID（HEX）</source>
        <translation>Response ID (hex)</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame Format</translation>
    </message>
    <message>
        <source>标准帧（11 位）</source>
        <translation>Standard (11-bit)</translation>
    </message>
    <message>
        <source>扩展帧（29 位）</source>
        <translation>Extended (29-bit)</translation>
    </message>
    <message>
        <source>响应超时（ms）</source>
        <translation>Response Timeout (ms)</translation>
    </message>
    <message>
        <source>10 会话控制</source>
        <translation>10 Session Control</translation>
    </message>
    <message>
        <source>22 读取 DID</source>
        <translation>22 Read DID</translation>
    </message>
    <message>
        <source>19 读取 DTC</source>
        <translation>19 Read DTC</translation>
    </message>
    <message>
        <source>14 清除 DTC</source>
        <translation>14 Clear DTC</translation>
    </message>
    <message>
        <source>3E 会话保持</source>
        <translation>3E Tester Present</translation>
    </message>
    <message>
        <source>发送请求</source>
        <translation>Send Request</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>清空日志</source>
        <translation>Clear Log</translation>
    </message>
    <message>
        <source>等待 ECU 响应…</source>
        <translation>Waiting for ECU response…</translation>
    </message>
    <message>
        <source>请先连接设备</source>
        <translation>Connect a device first</translation>
    </message>
    <message>
        <source>请切换至经典 CAN 模式</source>
        <translation>Switch to Classical CAN mode</translation>
    </message>
    <message>
        <source>就绪 · 快捷服务只填充载荷，点击发送请求执行</source>
        <translation>Ready. Service shortcuts fill in the payload. Click Send Request to run it.</translation>
    </message>
</context>
<context>
    <name>DbcParserView</name>
    <message>
        <source>DBC 解析器工作台</source>
        <translation>DBC Parser</translation>
    </message>
    <message>
        <source>加载 DBC</source>
        <translation>Load DBC</translation>
    </message>
    <message>
        <source>未加载</source>
        <translation>No File Loaded</translation>
    </message>
    <message>
        <source>总线:</source>
        <translation>Bus:</translation>
    </message>
    <message>
        <source>搜索消息名称 / CAN ID</source>
        <translation>Search message name / CAN ID</translation>
    </message>
    <message>
        <source>保存接收数据</source>
        <translation>Save RX Data</translation>
    </message>
    <message>
        <source>消息列表 (右键添加发送)</source>
        <translation>Messages (right-click to send)</translation>
    </message>
    <message>
        <source>信号名称</source>
        <translation>Signal Name</translation>
    </message>
    <message>
        <source>注释 / 信号属性</source>
        <translation>Comment / Signal Details</translation>
    </message>
    <message>
        <source>
双击展开/收起信号；右键添加发送</source>
        <translation>
Double-click to expand or collapse signals. Right-click to add to the send list.</translation>
    </message>
    <message>
        <source>位 / </source>
        <translation> bits / </translation>
    </message>
    <message>
        <source>
起始位: </source>
        <translation>
Start bit: </translation>
    </message>
    <message>
        <source>  位宽: </source>
        <translation>  Bit width: </translation>
    </message>
    <message>
        <source>有符号</source>
        <translation>Signed</translation>
    </message>
    <message>
        <source>无符号</source>
        <translation>Unsigned</translation>
    </message>
    <message>
        <source>  单位: </source>
        <translation>  Unit: </translation>
    </message>
    <message>
        <source>
物理值 = 原始值 × </source>
        <translation>
Physical value = raw value × </translation>
    </message>
    <message>
        <source>
范围: </source>
        <translation>
Range: </translation>
    </message>
    <message>
        <source>接收窗口</source>
        <translation>Receive</translation>
    </message>
    <message>
        <source>时间标识</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>消息名称</source>
        <translation>Message Name</translation>
    </message>
    <message>
        <source>传输方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>帧ID</source>
        <translation>Frame ID</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame Format</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>发送窗口</source>
        <translation>Transmit</translation>
    </message>
    <message>
        <source>选择发送</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>帧类型格式</source>
        <translation>Frame Format</translation>
    </message>
    <message>
        <source>注释</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>扩展数据帧</source>
        <translation>Extended Data Frame</translation>
    </message>
    <message>
        <source>标准数据帧</source>
        <translation>Standard Data Frame</translation>
    </message>
    <message>
        <source>十六进制数据</source>
        <translation>Hex Data</translation>
    </message>
    <message>
        <source>发送设置</source>
        <translation>Send Settings</translation>
    </message>
    <message>
        <source>帧间隔</source>
        <translation>Frame Interval</translation>
    </message>
    <message>
        <source>循环间隔</source>
        <translation>Cycle Interval</translation>
    </message>
    <message>
        <source>循环次数</source>
        <translation>Repeat Count</translation>
    </message>
    <message>
        <source>全部发送</source>
        <translation>Send All</translation>
    </message>
    <message>
        <source>▶ 开始发送</source>
        <translation>▶ Start</translation>
    </message>
    <message>
        <source>■ 停止发送</source>
        <translation>■ Stop</translation>
    </message>
    <message>
        <source>  | 接收缓存：</source>
        <translation>  · RX cache: </translation>
    </message>
    <message>
        <source> 帧（保存当前缓存）</source>
        <translation> frames (save current cache)</translation>
    </message>
    <message>
        <source>添加到发送列表</source>
        <translation>Add to Send List</translation>
    </message>
    <message>
        <source>移除消息</source>
        <translation>Remove Message</translation>
    </message>
    <message>
        <source>清空发送列表</source>
        <translation>Clear Send List</translation>
    </message>
    <message>
        <source>DBC 文件 (*.dbc)</source>
        <translation>DBC Files (*.dbc)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>保存 DBC 接收数据</source>
        <translation>Save DBC Receive Data</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV Files (*.csv)</translation>
    </message>
    <message>
        <source>不支持该消息的数据长度</source>
        <translation>Unsupported message data length</translation>
    </message>
    <message>
        <source>该消息已在发送列表中</source>
        <translation>This message is already in the send list</translation>
    </message>
    <message>
        <source>已添加发送消息：</source>
        <translation>Added to send list: </translation>
    </message>
    <message>
        <source>请先连接 CAN 设备</source>
        <translation>Connect a CAN device first</translation>
    </message>
    <message>
        <source>所选总线与设备连接模式不一致，请修改总线选择或重新连接设备</source>
        <translation>The selected bus differs from the device mode. Select a matching bus or reconnect the device.</translation>
    </message>
    <message>
        <source>帧间隔、循环间隔和循环次数必须为大于 0 的整数</source>
        <translation>Frame interval, cycle interval and repeat count must be positive integers.</translation>
    </message>
    <message>
        <source>经典 CAN 的数据长度不能超过 8 字节</source>
        <translation>Classical CAN supports up to 8 data bytes.</translation>
    </message>
    <message>
        <source>CAN-FD 数据长度必须为 0–8、12、16、20、24、32、48 或 64 字节</source>
        <translation>CAN FD requires 0–8, 12, 16, 20, 24, 32, 48 or 64 data bytes.</translation>
    </message>
    <message>
        <source>正在发送 DBC 消息…</source>
        <translation>Sending DBC messages…</translation>
    </message>
    <message>
        <source>DBC 发送调度已停止</source>
        <translation>DBC sending stopped</translation>
    </message>
    <message>
        <source>已加载：</source>
        <translation>Loaded: </translation>
    </message>
    <message>
        <source>设备已断开，DBC 发送已停止</source>
        <translation>Device disconnected. DBC sending stopped.</translation>
    </message>
    <message>
        <source>请加载 DBC 文件</source>
        <translation>Load a DBC file</translation>
    </message>
</context>
<context>
    <name>RawChartSettings</name>
    <message>
        <source>标准帧</source>
        <translation>Standard Frame</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended Frame</translation>
    </message>
    <message>
        <source>跟随连接（CAN / CAN FD）</source>
        <translation>Follow Connection (CAN or CAN FD)</translation>
    </message>
    <message>
        <source>仅 CAN</source>
        <translation>CAN Only</translation>
    </message>
    <message>
        <source>仅 CAN FD</source>
        <translation>CAN FD Only</translation>
    </message>
    <message>
        <source>小端 LE</source>
        <translation>Little-endian (LE)</translation>
    </message>
    <message>
        <source>大端 BE</source>
        <translation>Big-endian (BE)</translation>
    </message>
    <message>
        <source>无符号</source>
        <translation>Unsigned</translation>
    </message>
    <message>
        <source>有符号</source>
        <translation>Signed</translation>
    </message>
    <message>
        <source>浮点</source>
        <translation>Floating point</translation>
    </message>
    <message>
        <source>逻辑</source>
        <translation>Logic</translation>
    </message>
    <message>
        <source>折线</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>阶梯</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>散点</source>
        <translation>Scatter</translation>
    </message>
    <message>
        <source>最多配置 16 个参数</source>
        <translation>Up to 16 parameters are supported</translation>
    </message>
    <message>
        <source> 副本</source>
        <translation> Copy</translation>
    </message>
    <message>
        <source>配置已导入草稿；点击应用后生效。</source>
        <translation>Configuration imported into the draft. Click Apply to use it.</translation>
    </message>
    <message>
        <source>正在编辑配置草稿。应用后暂停本地记录并清空旧缓存，设备仍继续上报。</source>
        <translation>You are editing a draft. Applying it pauses local recording and clears the old cache. The device keeps reporting.</translation>
    </message>
    <message>
        <source>添加或选择一个参数，设置其解析方式</source>
        <translation>Add or select a parameter to configure decoding.</translation>
    </message>
    <message>
        <source>请完善数据解析设置</source>
        <translation>Complete the decoding settings.</translation>
    </message>
    <message>
        <source>读取 Byte </source>
        <translation>Read byte </translation>
    </message>
    <message>
        <source> · 起始位 </source>
        <translation> · Start bit </translation>
    </message>
    <message>
        <source>小端</source>
        <translation>Little-endian</translation>
    </message>
    <message>
        <source>大端</source>
        <translation>Big-endian</translation>
    </message>
    <message>
        <source> 位</source>
        <translation> bits</translation>
    </message>
    <message>
        <source> · 等于 </source>
        <translation> · Equals </translation>
    </message>
    <message>
        <source> 时为 1，否则为 0</source>
        <translation> gives 1, otherwise 0</translation>
    </message>
    <message>
        <source> · 结果 = 原始值 × </source>
        <translation> · Result = raw value × </translation>
    </message>
    <message>
        <source>CAN 曲线配置</source>
        <translation>CAN Chart Configuration</translation>
    </message>
    <message>
        <source>设备自主上报 · 定义接收帧的解析方式</source>
        <translation>Configure how incoming CAN frames are decoded.</translation>
    </message>
    <message>
        <source>导入配置</source>
        <translation>Import Configuration</translation>
    </message>
    <message>
        <source>导出配置</source>
        <translation>Export Configuration</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>参数解析</source>
        <translation>Decoding</translation>
    </message>
    <message>
        <source>曲线样式</source>
        <translation>Plot Style</translation>
    </message>
    <message>
        <source>接收与缓存</source>
        <translation>Capture and Cache</translation>
    </message>
    <message>
        <source>显示设置</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>参数列表</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>暂无参数
点击添加开始配置</source>
        <translation>No parameters yet
Click Add to configure one</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Duplicate</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>基本信息</source>
        <translation>General</translation>
    </message>
    <message>
        <source>参数名称</source>
        <translation>Parameter Name</translation>
    </message>
    <message>
        <source>报文来源</source>
        <translation>Frame Source</translation>
    </message>
    <message>
        <source>CAN ID（十六进制）</source>
        <translation>CAN ID (hex)</translation>
    </message>
    <message>
        <source>标准帧 ID：0～7FF；扩展帧 ID：0～1FFFFFFF。</source>
        <translation>Standard IDs: 0–7FF. Extended IDs: 0–1FFFFFFF.</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame Type</translation>
    </message>
    <message>
        <source>数据长度（字节）</source>
        <translation>Data Length (bytes)</translation>
    </message>
    <message>
        <source>CAN 为 1～8；CAN FD 还支持 12、16、20、24、32、48、64。只匹配此长度的报文。</source>
        <translation>CAN supports 1–8 bytes. CAN FD also supports 12, 16, 20, 24, 32, 48 and 64. Matches frames with this exact length.</translation>
    </message>
    <message>
        <source>协议类型</source>
        <translation>Protocol</translation>
    </message>
    <message>
        <source>收起协议设置</source>
        <translation>Hide Protocol Options</translation>
    </message>
    <message>
        <source>更多匹配设置</source>
        <translation>More Match Options</translation>
    </message>
    <message>
        <source>数据解析</source>
        <translation>Data Decoding</translation>
    </message>
    <message>
        <source>起始字节（从 0 开始）</source>
        <translation>Start Byte (zero-based)</translation>
    </message>
    <message>
        <source>起始位（0～7）</source>
        <translation>Start Bit (0–7)</translation>
    </message>
    <message>
        <source>LE 的位 0 为最低位，BE 的位 0 为最高位，均按字节顺序连续读取。</source>
        <translation>Bit 0 is the least significant bit in LE and the most significant bit in BE. Both read consecutive bits in byte order.</translation>
    </message>
    <message>
        <source>位宽</source>
        <translation>Bit Width</translation>
    </message>
    <message>
        <source>整数和逻辑为 1～64 位；浮点为 IEEE 754 的 16/32/64 位，起始位必须为 0。</source>
        <translation>Integers and logic use 1–64 bits. IEEE 754 floating point uses 16, 32 or 64 bits and starts at bit 0.</translation>
    </message>
    <message>
        <source>字节序</source>
        <translation>Byte Order</translation>
    </message>
    <message>
        <source>参数类型</source>
        <translation>Value Type</translation>
    </message>
    <message>
        <source>字节映射 · 蓝色为读取范围</source>
        <translation>Byte Map · Blue marks the selected range</translation>
    </message>
    <message>
        <source>逻辑判断</source>
        <translation>Logic Comparison</translation>
    </message>
    <message>
        <source>数值换算</source>
        <translation>Value Scaling</translation>
    </message>
    <message>
        <source>缩放</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>偏移</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>等于此值时为 1（十进制）</source>
        <translation>Output 1 When Equal to This Value (decimal)</translation>
    </message>
    <message>
        <source>将提取的无符号原始值与此值比较；相等输出 1，否则输出 0，不使用缩放和偏移。</source>
        <translation>Compares the unsigned raw value with this value. The result is 1 for a match and 0 otherwise. Scale and offset do not apply.</translation>
    </message>
    <message>
        <source>每条参数独立设置颜色、线宽、样式；取消显示仍然采集并导出。</source>
        <translation>Set color, width and style for each plot. Hidden plots still capture and export data.</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>主机记录最小间隔 (ms)</source>
        <translation>Min. Recording Interval (ms)</translation>
    </message>
    <message>
        <source>曲线刷新间隔 (ms)</source>
        <translation>Chart Refresh Interval (ms)</translation>
    </message>
    <message>
        <source>缓存时间 (秒)</source>
        <translation>Cache Duration (s)</translation>
    </message>
    <message>
        <source>每参数缓存点数上限</source>
        <translation>Max. Cached Points per Parameter</translation>
    </message>
    <message>
        <source>设备按自身周期主动上报，本页不向设备发送采样命令。记录间隔设为 0 时保存所有匹配帧；大于 0 时，仅对主机缓存限频，不改变设备上报频率。</source>
        <translation>The device reports on its own schedule. A recording interval of 0 keeps all matching frames. A higher value limits the PC cache rate while the device keeps reporting at the same rate.</translation>
    </message>
    <message>
        <source>缓存时长和点数任一达到上限就淘汰旧点。最多 16 条参数；记录间隔 0–60000 ms，刷新 16–1000 ms，缓存 1–600 秒，每条 100–100000 点。</source>
        <translation>Old points are removed when either cache limit is reached. Supports up to 16 parameters, a 0–60000 ms recording interval, a 16–1000 ms refresh interval, 1–600 s of cache and 100–100000 points per parameter.</translation>
    </message>
    <message>
        <source>时间窗口 (秒)</source>
        <translation>Time Window (s)</translation>
    </message>
    <message>
        <source>自动纵轴缩放</source>
        <translation>Auto Y-axis Scaling</translation>
    </message>
    <message>
        <source>纵轴下限</source>
        <translation>Y-axis Minimum</translation>
    </message>
    <message>
        <source>纵轴上限</source>
        <translation>Y-axis Maximum</translation>
    </message>
    <message>
        <source>显示网格</source>
        <translation>Show Grid</translation>
    </message>
    <message>
        <source>所有可见曲线共用纵轴，单位见左侧参数列表。时间轴为主机累计采集时间，停止期间不计时；CSV 保留硬件时间戳。</source>
        <translation>Visible plots share a Y-axis. Units appear in the parameter list. The time axis counts only active recording time. CSV includes the hardware timestamp.</translation>
    </message>
    <message>
        <source>应用配置</source>
        <translation>Apply Configuration</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>导入 CAN 曲线配置</source>
        <translation>Import CAN Chart Configuration</translation>
    </message>
    <message>
        <source>导出 CAN 曲线配置</source>
        <translation>Export CAN Chart Configuration</translation>
    </message>
    <message>
        <source>JSON 配置 (*.json)</source>
        <translation>JSON Configuration (*.json)</translation>
    </message>
</context>
<context>
    <name>RealtimeChartView</name>
    <message>
        <source>正在记录 CAN 数据</source>
        <translation>Recording CAN data</translation>
    </message>
    <message>
        <source>点击“开始记录”采集 CAN 数据</source>
        <translation>Click Start Recording to capture CAN data</translation>
    </message>
    <message>
        <source>请设置 CAN 参数：帧 ID、字节范围与解码类型</source>
        <translation>Set the CAN frame ID, byte range and decoding type.</translation>
    </message>
    <message>
        <source>等待设备上报匹配的 CAN 帧…</source>
        <translation>Waiting for matching CAN frames…</translation>
    </message>
    <message>
        <source>配置参数后点击“开始记录”</source>
        <translation>Configure parameters, then click Start Recording</translation>
    </message>
    <message>
        <source>● 设备未连接</source>
        <translation>● Device disconnected</translation>
    </message>
    <message>
        <source>● 正在记录上报数据</source>
        <translation>● Recording incoming data</translation>
    </message>
    <message>
        <source>● 记录已暂停</source>
        <translation>● Recording paused</translation>
    </message>
    <message>
        <source>主机累计采集时间 / s</source>
        <translation>Active recording time (s)</translation>
    </message>
    <message>
        <source>请输入有效数字，且下限必须小于上限</source>
        <translation>Enter valid numbers with the minimum below the maximum.</translation>
    </message>
    <message>
        <source>已清除采样数据，保留监控信号</source>
        <translation>Samples cleared. Monitored signals kept.</translation>
    </message>
    <message>
        <source>CAN 实时曲线</source>
        <translation>Live CAN Charts</translation>
    </message>
    <message>
        <source>暂停记录</source>
        <translation>Pause Recording</translation>
    </message>
    <message>
        <source>开始记录</source>
        <translation>Start Recording</translation>
    </message>
    <message>
        <source>仅控制本地曲线记录，不改变设备自主上报</source>
        <translation>Controls local chart recording only. The device keeps reporting.</translation>
    </message>
    <message>
        <source>参数配置</source>
        <translation>Configure Parameters</translation>
    </message>
    <message>
        <source>清空数据</source>
        <translation>Clear Data</translation>
    </message>
    <message>
        <source>时间窗</source>
        <translation>Time Window</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Auto Scale</translation>
    </message>
    <message>
        <source>纵轴范围</source>
        <translation>Y-axis Range</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>监控参数</source>
        <translation>Monitored Parameters</translation>
    </message>
    <message>
        <source>搜索名称 / ID / 字节</source>
        <translation>Search Name / ID / Byte</translation>
    </message>
    <message>
        <source>显示/隐藏曲线；隐藏后仍采集并导出</source>
        <translation>Show or hide the plot. Data is still captured and exported when hidden.</translation>
    </message>
    <message>
        <source> 扩展</source>
        <translation> Ext</translation>
    </message>
    <message>
        <source> 标准</source>
        <translation> Std</translation>
    </message>
    <message>
        <source> 位 / </source>
        <translation> bits / </translation>
    </message>
    <message>
        <source>等待数据</source>
        <translation>Waiting for data</translation>
    </message>
    <message>
        <source>编辑监控参数</source>
        <translation>Edit Parameters</translation>
    </message>
    <message>
        <source>实时趋势</source>
        <translation>Live Trend</translation>
    </message>
    <message>
        <source>自主上报 · 被动接收</source>
        <translation>Passive capture of device reports</translation>
    </message>
    <message>
        <source>信号：</source>
        <translation>Signals: </translation>
    </message>
    <message>
        <source> / 16   缓存点：</source>
        <translation> / 16   Cached points: </translation>
    </message>
    <message>
        <source>   数据点/秒：</source>
        <translation>   Points/s: </translation>
    </message>
    <message>
        <source>（所有参数合计）</source>
        <translation> (all parameters)</translation>
    </message>
    <message>
        <source>设备自主上报 · 暂停仅影响本地记录</source>
        <translation>Pausing affects local recording only. The device keeps reporting.</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>导出曲线缓存为 CSV</source>
        <translation>Export Chart Cache as CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV Files (*.csv)</translation>
    </message>
</context>
<context>
    <name>RegularFile</name>
    <message>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>文件过大（%1 字节，上限 %2 字节）</source>
        <translation>The file is too large (%1 bytes; the limit is %2 bytes)</translation>
    </message>
    <message>
        <source>无法打开文件：%1</source>
        <translation>Could not open the file: %1</translation>
    </message>
    <message>
        <source>未指定文件</source>
        <translation>no file named</translation>
    </message>
    <message>
        <source>读取文件失败：%1</source>
        <translation>Could not read the file: %1</translation>
    </message>
</context>
<context>
    <name>UpdateManifest</name>
    <message>
        <source>服务器未在 %1 秒内发完版本信息</source>
        <translation>The server did not send the version information within %1 seconds</translation>
    </message>
</context>
</TS>
