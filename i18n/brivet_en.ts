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
</TS>
