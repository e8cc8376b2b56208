<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>LiveDataWindow</name>
    <message>
        <source>设定值：%1 %2</source>
        <translation>Set-point: %1 %2</translation>
    </message>
    <message>
        <source>速度环</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>电流环</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>实时数据</source>
        <translation>Live data</translation>
    </message>
    <message>
        <source>就绪：打开串口后按“开始”。</source>
        <translation>Ready: open the port, then press “Start”.</translation>
    </message>
    <message>
        <source>周期：</source>
        <translation>Period:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>保存CSV…</source>
        <translation>Save CSV…</translation>
    </message>
    <message>
        <source>保存图片…</source>
        <translation>Save image…</translation>
    </message>
    <message>
        <source>转速 rollspeed</source>
        <translation>Speed (rollspeed)</translation>
    </message>
    <message>
        <source>电流 ecurrent</source>
        <translation>Current (ecurrent)</translation>
    </message>
    <message>
        <source>温度 temperature</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>电压 valtage</source>
        <translation>Voltage (valtage)</translation>
    </message>
    <message>
        <source>最新值：</source>
        <translation>Latest:</translation>
    </message>
    <message>
        <source>串口未打开：请先在主窗口打开串口。</source>
        <translation>The port is not open: open it in the main window first.</translation>
    </message>
    <message>
        <source>无法开始。</source>
        <translation>Cannot start.</translation>
    </message>
    <message>
        <source>运行中：每 %1 ms 一次，应答期限 %2 ms。</source>
        <translation>Running: every %1 ms, answers due within %2 ms.</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>串口已断开，实时数据已停止。</source>
        <translation>The port was lost; live data stopped.</translation>
    </message>
    <message>
        <source>串口已关闭，实时数据已停止。</source>
        <translation>The port was closed; live data stopped.</translation>
    </message>
    <message>
        <source>已停止。</source>
        <translation>Stopped.</translation>
    </message>
    <message>
        <source>样本：%1&#x3000;丢失：%2&#x3000;速率：%3 次/秒</source>
        <translation>Samples: %1   Lost: %2   Rate: %3/s</translation>
    </message>
    <message>
        <source>无法写入 PNG 图片</source>
        <translation>The PNG image cannot be written</translation>
    </message>
    <message>
        <source>保存CSV</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>已保存 %1 个样本：%2</source>
        <translation>%1 samples saved: %2</translation>
    </message>
    <message>
        <source>CSV 未保存：%1</source>
        <translation>CSV not saved: %1</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save image</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>图片已保存：%1</source>
        <translation>Image saved: %1</translation>
    </message>
    <message>
        <source>图片未保存：%1</source>
        <translation>Image not saved: %1</translation>
    </message>
</context>
<context>
    <name>PortHolderText</name>
    <message>
        <source>批量升级窗口（%1，进程 %2）</source>
        <translation>the station window (%1, PID %2)</translation>
    </message>
    <message>
        <source>主窗口（%1，进程 %2）</source>
        <translation>the main window (%1, PID %2)</translation>
    </message>
    <message>
        <source>命令行 %1（进程 %2）</source>
        <translation>%1 on the command line (PID %2)</translation>
    </message>
    <message>
        <source>另一个程序</source>
        <translation>another program</translation>
    </message>
    <message>
        <source>另一个程序（进程 %1）</source>
        <translation>another program (PID %1)</translation>
    </message>
    <message>
        <source>%1（进程 %2）</source>
        <translation>%1 (PID %2)</translation>
    </message>
    <message>
        <source>%1，用户 %2</source>
        <translation>%1 of user %2</translation>
    </message>
    <message>
        <source>%1，主机 %2</source>
        <translation>%1 on %2</translation>
    </message>
</context>
<context>
    <name>StationLinesTable</name>
    <message>
        <source>如 1, 2, 5-8</source>
        <translation>e.g. 1, 2, 5-8</translation>
    </message>
    <message>
        <source>添加线路</source>
        <translation>Add line</translation>
    </message>
    <message>
        <source>删除线路</source>
        <translation>Remove line</translation>
    </message>
    <message>
        <source>本线路固件…</source>
        <translation>Line image…</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>控制器 ID</source>
        <translation>Controller IDs</translation>
    </message>
    <message>
        <source>固件</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>空着的线路用全部线路的固件</source>
        <translation>A line left empty takes the image for all lines</translation>
    </message>
    <message>
        <source>没有线路：先选端口、填控制器 ID，再按“添加线路”。</source>
        <translation>No lines: choose a port, enter controller IDs, then press “Add line”.</translation>
    </message>
    <message>
        <source>没有端口</source>
        <translation>No port</translation>
    </message>
    <message>
        <source>控制器 ID：%1</source>
        <translation>Controller IDs: %1</translation>
    </message>
    <message>
        <source>没有固件：选一个全部线路的固件，或本线路的固件</source>
        <translation>No image: choose an image for all lines, or one for this line</translation>
    </message>
    <message>
        <source>端口与第 %1 行相同：每个端口只能有一条线路</source>
        <translation>Same port as line %1: each port can have one line only</translation>
    </message>
    <message numerus="yes">
        <source>有 %n 条线路填得不对，见其状态。</source>
        <translation>
            <numerusform>%n line is not filled in right; see its status.</numerusform>
            <numerusform>%n lines are not filled in right; see their status.</numerusform>
        </translation>
    </message>
    <message>
        <source>端口 %1 的控制器用了不同的固件；这里每条线路用一个固件</source>
        <translation>the controllers on port %1 take different images; here each line takes one image</translation>
    </message>
    <message>
        <source>先选一个端口（或输入 tcp://主机:端口）。</source>
        <translation>Choose a port first (or type tcp://HOST:PORT).</translation>
    </message>
    <message>
        <source>先在表中选一条线路。</source>
        <translation>Select a line in the table first.</translation>
    </message>
    <message>
        <source>本线路的固件</source>
        <translation>Image of this line</translation>
    </message>
    <message>
        <source>固件 (*.bin *.enc);;所有文件 (*)</source>
        <translation>Firmware (*.bin *.enc);;All files (*)</translation>
    </message>
</context>
<context>
    <name>StationRowsModel</name>
    <message>
        <source>成功</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>已是最新</source>
        <translation>current</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>版本不符</source>
        <translation>wrong version</translation>
    </message>
    <message>
        <source>端口丢失</source>
        <translation>port lost</translation>
    </message>
    <message>
        <source>端口打不开</source>
        <translation>port error</translation>
    </message>
    <message>
        <source>未尝试</source>
        <translation>not tried</translation>
    </message>
    <message>
        <source>固件出错</source>
        <translation>image error</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>CPU 标识</source>
        <translation>CPU ID</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>升级中</source>
        <translation>upgrading</translation>
    </message>
    <message>
        <source>等待端口</source>
        <translation>waiting for port</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>ended</translation>
    </message>
</context>
<context>
    <name>StationWindow</name>
    <message>
        <source>批量升级 - ZovizOdazododezor</source>
        <translation>Station - ZovizOdazododezor</translation>
    </message>
    <message>
        <source>打开计划…</source>
        <translation>Open plan…</translation>
    </message>
    <message>
        <source>保存计划…</source>
        <translation>Save plan…</translation>
    </message>
    <message>
        <source>.bin 或 .enc</source>
        <translation>.bin or .enc</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>全部线路的固件</source>
        <translation>Image for all lines</translation>
    </message>
    <message>
        <source>固件 (*.bin *.enc);;所有文件 (*)</source>
        <translation>Firmware (*.bin *.enc);;All files (*)</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>如 2.4.0.0（可不填）</source>
        <translation>e.g. 2.4.0.0 (optional)</translation>
    </message>
    <message>
        <source>跳过已是该版本的控制器</source>
        <translation>Skip controllers at this version</translation>
    </message>
    <message>
        <source>免手动：插上即升级，直到按停止</source>
        <translation>Flash each controller as it is plugged in, until Stop</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>可不填；免手动时随时更新</source>
        <translation>optional; kept up to date when hands-free</translation>
    </message>
    <message>
        <source>报告文件</source>
        <translation>Report file</translation>
    </message>
    <message>
        <source>报告 (*.json)</source>
        <translation>Reports (*.json)</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>预期版本</source>
        <translation>Expected version</translation>
    </message>
    <message>
        <source>查询周期</source>
        <translation>Query every</translation>
    </message>
    <message>
        <source>失败重试</source>
        <translation>Retries</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Hands-free</translation>
    </message>
    <message>
        <source>端口丢失后等待</source>
        <translation>Wait for a lost port</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>保存报告…</source>
        <translation>Save report…</translation>
    </message>
    <message>
        <source>预期版本“%1”不是 a.b.c.d 形式的版本号。</source>
        <translation>The expected version “%1” is not a version of the form a.b.c.d.</translation>
    </message>
    <message>
        <source>询问版本</source>
        <translation>asking for versions</translation>
    </message>
    <message>
        <source>正在升级 %1</source>
        <translation>upgrading %1</translation>
    </message>
    <message>
        <source>端口丢失，等待它回来（最多 %1 秒）</source>
        <translation>port lost; waiting for it to come back (up to %1 s)</translation>
    </message>
    <message>
        <source>端口丢失</source>
        <translation>port lost</translation>
    </message>
    <message>
        <source>端口已回来</source>
        <translation>the port is back</translation>
    </message>
    <message>
        <source>报告未能更新：%1</source>
        <translation>The report could not be brought up to date: %1</translation>
    </message>
    <message>
        <source>已完成 %1/%2</source>
        <translation>%1 of %2 done</translation>
    </message>
    <message>
        <source>%1：%2 CPU %3 %4</source>
        <translation>%1: %2 CPU %3 %4</translation>
    </message>
    <message>
        <source>端口正被%1使用</source>
        <translation>the port is in use by %1</translation>
    </message>
    <message>
        <source>端口打不开：%1</source>
        <translation>port error: %1</translation>
    </message>
    <message>
        <source>结束：成功 %1，已是最新 %2，失败 %3</source>
        <translation>ended: %1 ok, %2 current, %3 failed</translation>
    </message>
    <message>
        <source>报告未能写入：%1</source>
        <translation>The report was not written: %1</translation>
    </message>
    <message>
        <source>报告已写入 %1</source>
        <translation>Report written to %1</translation>
    </message>
    <message>
        <source>批量升级</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>升级还在进行。停止并关闭窗口，还是继续运行？</source>
        <translation>Upgrades are still running. Stop them and close the window, or keep running?</translation>
    </message>
    <message>
        <source>停止并关闭</source>
        <translation>Stop and close</translation>
    </message>
    <message>
        <source>继续运行</source>
        <translation>Keep running</translation>
    </message>
    <message>
        <source>打开计划</source>
        <translation>Open plan</translation>
    </message>
    <message>
        <source>计划 (*.csv *.json);;所有文件 (*)</source>
        <translation>Plans (*.csv *.json);;All files (*)</translation>
    </message>
    <message>
        <source>保存计划</source>
        <translation>Save plan</translation>
    </message>
    <message>
        <source>CSV 计划 (*.csv);;JSON 计划 (*.json)</source>
        <translation>CSV plans (*.csv);;JSON plans (*.json)</translation>
    </message>
    <message>
        <source>保存报告</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>计划打不开：%1</source>
        <translation>The plan cannot be opened: %1</translation>
    </message>
    <message>
        <source>计划未能保存：%1</source>
        <translation>The plan was not saved: %1</translation>
    </message>
    <message>
        <source>还没有运行过，没有报告。</source>
        <translation>Nothing has run yet: there is no report.</translation>
    </message>
    <message>
        <source>报告未能保存：%1</source>
        <translation>The report was not saved: %1</translation>
    </message>
    <message>
        <source>报告已保存到 %1</source>
        <translation>Report saved to %1</translation>
    </message>
    <message>
        <source>成功 %1&#x3000;已是最新 %2&#x3000;失败 %3</source>
        <translation>ok %1,  current %2,  failed %3</translation>
    </message>
    <message>
        <source>等待控制器 %1</source>
        <translation>waiting for controllers %1</translation>
    </message>
</context>
<context>
    <name>ZodavAzuvidEvudiduvo</name>
    <message>
        <source>Serial port has not been opended !</source>
        <translation>Serial port has not been opended !</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>实时数据…</source>
        <translation>Live data…</translation>
    </message>
    <message>
        <source>保存参数…</source>
        <translation>Save parameters…</translation>
    </message>
    <message>
        <source>载入参数…</source>
        <translation>Load parameters…</translation>
    </message>
    <message>
        <source>升级进行中：升级结束后再开始。</source>
        <translation>An upgrade is running: start when it has ended.</translation>
    </message>
    <message>
        <source>参数文件 (*.json)</source>
        <translation>Parameter files (*.json)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>保存参数：正在读取参数，请稍候。</source>
        <translation>Save parameters: reading the parameters, please wait.</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save parameters</translation>
    </message>
    <message>
        <source>保存参数失败：端口未打开，未写入文件。</source>
        <translation>Parameters not saved: the port is not open; no file written.</translation>
    </message>
    <message>
        <source>保存参数失败：电调 %1 无应答（问了 %2 次，每次等 %3 ms），未写入文件。</source>
        <translation>Parameters not saved: controller %1 did not answer (asked %2 times, %3 ms each); no file written.</translation>
    </message>
    <message>
        <source>保存参数失败：端口已断开，未写入文件。</source>
        <translation>Parameters not saved: the port was lost; no file written.</translation>
    </message>
    <message>
        <source>保存参数失败：端口已关闭，未写入文件。</source>
        <translation>Parameters not saved: the port was closed; no file written.</translation>
    </message>
    <message>
        <source>保存参数失败：%1: %2</source>
        <translation>Parameters not saved: %1: %2</translation>
    </message>
    <message>
        <source>电调 %1 的参数已保存到 %2</source>
        <translation>Parameters of controller %1 saved to %2</translation>
    </message>
    <message>
        <source>载入参数</source>
        <translation>Load parameters</translation>
    </message>
    <message>
        <source>载入参数失败：%1: %2</source>
        <translation>Parameters not loaded: %1: %2</translation>
    </message>
    <message>
        <source>已从 %1 载入参数，按“参数设置”写入电调。</source>
        <translation>Parameters loaded from %1; press “Set params” to write them to the controller.</translation>
    </message>
    <message>
        <source>the port was closed</source>
        <translation>the port was closed</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message>
        <source>Please choose the COM port.</source>
        <translation>Please choose the COM port.</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>Port opened,baudrate:%1</source>
        <translation>Port opened,baudrate:%1</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Port closed!</source>
        <translation>Port closed!</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>Firmware (*.bin *.enc)</source>
        <translation>Firmware (*.bin *.enc)</translation>
    </message>
    <message>
        <source>No File Path</source>
        <translation>No File Path</translation>
    </message>
    <message>
        <source>Invalid File Path</source>
        <translation>Invalid File Path</translation>
    </message>
    <message>
        <source>Upgrade not started, %1: %2</source>
        <translation>Upgrade not started, %1: %2</translation>
    </message>
    <message>
        <source>Upgrade not started, the port is not open: the upgrade of %1 waits for its port and goes on when it returns</source>
        <translation>Upgrade not started, the port is not open: the upgrade of %1 waits for its port and goes on when it returns</translation>
    </message>
    <message>
        <source>the port is not open</source>
        <translation>the port is not open</translation>
    </message>
    <message>
        <source>升级开始，实时数据已停止。</source>
        <translation>Upgrade started; live data stopped.</translation>
    </message>
    <message>
        <source>the image cannot be opened</source>
        <translation>the image cannot be opened</translation>
    </message>
    <message>
        <source>Send data...</source>
        <translation>Send data...</translation>
    </message>
    <message>
        <source>Ack of data sending show fialed !</source>
        <translation>Ack of data sending show fialed !</translation>
    </message>
    <message>
        <source>Request upgrade end...</source>
        <translation>Request upgrade end...</translation>
    </message>
    <message>
        <source>Updatemotor Success!</source>
        <translation>Updatemotor Success!</translation>
    </message>
    <message>
        <source>Updatemotor Failed!</source>
        <translation>Updatemotor Failed!</translation>
    </message>
    <message>
        <source>Request of upgrade is fialed ! Ack recode shows false.</source>
        <translation>Request of upgrade is fialed ! Ack recode shows false.</translation>
    </message>
    <message>
        <source>Check version ... </source>
        <translation>Check version ... </translation>
    </message>
    <message>
        <source>逆时针</source>
        <translation>CCW</translation>
    </message>
    <message>
        <source>顺时针</source>
        <translation>CW</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>Connecting to %1 ...</source>
        <translation>Connecting to %1 ...</translation>
    </message>
    <message>
        <source>Port opened,%1</source>
        <translation>Port opened,%1</translation>
    </message>
    <message>
        <source>The connection to %1 was lost (%2); connecting again for up to %3 s</source>
        <translation>The connection to %1 was lost (%2); connecting again for up to %3 s</translation>
    </message>
    <message>
        <source>%1 is connected again</source>
        <translation>%1 is connected again</translation>
    </message>
    <message>
        <source>%1 did not come back within %2 s (%3); press Close, then Open to try again</source>
        <translation>%1 did not come back within %2 s (%3); press Close, then Open to try again</translation>
    </message>
    <message>
        <source>无法打开 %1：它正被%2使用</source>
        <translation>Cannot open %1: it is in use by %2</translation>
    </message>
    <message>
        <source>批量升级…</source>
        <translation>Station…</translation>
    </message>
</context>
<context>
    <name>ZodavAzuvidEvudiduvoClass</name>
    <message>
        <source>ZodavAzuvidEvudiduvo</source>
        <translation>ZodavAzuvidEvudiduvo</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>串口：</source>
        <translation>Serial port:</translation>
    </message>
    <message>
        <source>0 bytes</source>
        <translation>0 bytes</translation>
    </message>
    <message>
        <source>Port：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>周期数据交互：</source>
        <translation>Periodic data exchange:</translation>
    </message>
    <message>
        <source>周期数据</source>
        <translation>Exchange</translation>
    </message>
    <message>
        <source>电流环</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>速度环</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>电流值：</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>速度值：</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>电调参数设置：</source>
        <translation>Controller parameters:</translation>
    </message>
    <message>
        <source>电调代码：</source>
        <translation>Code:</translation>
    </message>
    <message>
        <source>电调ID：</source>
        <translation>ESC ID:</translation>
    </message>
    <message>
        <source>正反转：</source>
        <translation>Direction:</translation>
    </message>
    <message>
        <source>电流限制：</source>
        <translation>Cur. limit:</translation>
    </message>
    <message>
        <source>电压限制：</source>
        <translation>Volt. limit:</translation>
    </message>
    <message>
        <source>速度限制：</source>
        <translation>Spd. limit:</translation>
    </message>
    <message>
        <source>堵转保护开启</source>
        <translation>Stall guard</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Set params</translation>
    </message>
    <message>
        <source>Version：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>V1.0.1</source>
        <translation>V1.0.1</translation>
    </message>
    <message>
        <source>选项：</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>固件路径：</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>电调 ID：</source>
        <translation>ESC ID:</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Query</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>参数查询</source>
        <translation>Read params</translation>
    </message>
</context>
</TS>
