#include "mainwindow/frmFieldbenchProgram.h"

#include "link/AppContext.h"
#include "link/CommunicationIntake.h"
#include "link/Helpers.h"
#include "link/ReplyInterpreter.h"
#include "link/frmCOMx.h"
#include "mainwindow/frmFieldbench.h"
#include "platform/PortTable.h"
#include "platform/QtSerialPort.h"

FieldbenchProgram::FieldbenchProgram(AppContext &ctx, std::unique_ptr<SerialPort> port)
    : m_ctx(ctx), m_port(std::move(port))
{
}

FieldbenchProgram::~FieldbenchProgram()
{
    // The window and the chain refer to the port form; they go first.
    m_intake.reset();
    m_interpreter.reset();
    m_window.reset();
    m_com.reset();
}

void FieldbenchProgram::LoadCOMx()
{
    if (m_com)
        return;
    if (!m_port) {
        m_ctx.Registry(); // creates the registry store the port table reads
        m_portTable = std::make_unique<PortTable>(*m_ctx.registryStore);
        m_port = std::make_unique<QtSerialPort>(*m_portTable);
    }
    m_com = std::make_unique<frmCOMx>(*m_port, m_ring, m_records, m_ctx);
    m_com->InitForm();
}

int FieldbenchProgram::GetCOMPort()
{
    return m_com ? m_com->GetCOMPort() : 0;
}

void FieldbenchProgram::CloseCOMPort()
{
    if (m_com)
        m_com->CloseCOMPort();
}

void FieldbenchProgram::ResetLinkState()
{
    if (m_intake)
        m_intake->BinaryBlockPending = false;
}

MainForm *FieldbenchProgram::CreateMainWindow(AppContext &ctx)
{
    if (!m_window) {
        m_window = std::make_unique<frmFieldbench>(ctx, m_records);
        m_window->COMx = m_com.get();
        m_interpreter = std::make_unique<ReplyInterpreter>(m_records, m_ring, *m_window, ctx);
        m_intake = std::make_unique<CommunicationIntake>(m_ring, *m_interpreter);
        m_intake->SafeDoEvents = [&ctx] { SafeDoEvents(ctx); };
        m_window->Session.NewCommunicationData = [this] { m_intake->NewCommunicationData(); };
    }
    m_window->Form_Load();
    m_window->show();
    return m_window.get();
}

void FieldbenchProgram::UnloadForm(Form form)
{
    if (form == MainWindow && m_window) {
        m_window->Form_Unload();
        m_window->hide();
    } else if (form == StartupParts::COMx && m_com) {
        m_com->FormUnload();
    }
}
