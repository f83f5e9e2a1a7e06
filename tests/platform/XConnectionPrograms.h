#pragma once

#include "support/ReusedProcessIdentifier.h"
#include "support/TimeScale.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <optional>

#include <sys/wait.h>

namespace vesper::test {

/// An X11 program in Python over libxcb, for the ways a program holds its connection:
///     window INSTANCE [DECLARED]  connects and shows a window (its _NET_WM_PID DECLARED, if given);
///     dup INSTANCE                the same, holding its connection through a second descriptor too;
///     share INSTANCE              the same, then forks without exec, and both processes keep the connection;
///     send INSTANCE NAME          the same, and sends its connection to the program listening at NAME (abstract);
///     receive NAME                listens at NAME and holds the connection it is sent.
/// Each prints its process identifier (share: the child's) once done, and ends when the server closes the connection.
inline const QString kXProgram = QStringLiteral(R"(
import ctypes, os, socket, sys, time
xcb = ctypes.CDLL('libxcb.so.1')
class Cookie(ctypes.Structure):
    _fields_ = [('sequence', ctypes.c_uint)]
class Iterator(ctypes.Structure):
    _fields_ = [('data', ctypes.c_void_p), ('rem', ctypes.c_int), ('index', ctypes.c_int)]
p, u8, u16, u32, i16 = ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int16
def declare(name, result, *arguments):
    function = getattr(xcb, name)
    function.restype, function.argtypes = result, list(arguments)
declare('xcb_connect', p, ctypes.c_char_p, p)
declare('xcb_connection_has_error', ctypes.c_int, p)
declare('xcb_get_file_descriptor', ctypes.c_int, p)
declare('xcb_generate_id', u32, p)
declare('xcb_get_setup', p, p)
declare('xcb_setup_roots_iterator', Iterator, p)
declare('xcb_create_window', Cookie, p, u8, u32, u32, i16, i16, u16, u16, u16, u16, u32, u32, p)
declare('xcb_change_property', Cookie, p, u8, u32, u32, u32, u8, u32, p)
declare('xcb_intern_atom', Cookie, p, u8, u16, ctypes.c_char_p)
declare('xcb_intern_atom_reply', ctypes.POINTER(u32), p, Cookie, p)
declare('xcb_map_window', Cookie, p, u32)
declare('xcb_flush', ctypes.c_int, p)
declare('xcb_wait_for_event', p, p)

def connect(instance, declared=0):
    c = xcb.xcb_connect(None, None)
    if xcb.xcb_connection_has_error(c):
        sys.exit(1)
    root = u32.from_address(xcb.xcb_setup_roots_iterator(xcb.xcb_get_setup(c)).data).value
    window = xcb.xcb_generate_id(c)
    xcb.xcb_create_window(c, 0, window, root, 0, 0, 200, 100, 0, 1, 0, 0, None)
    names = instance.encode() + b'\0Vesper\0'
    xcb.xcb_change_property(c, 0, window, 67, 31, 8, len(names), names)
    if declared:
        name = b'_NET_WM_PID'
        atom = xcb.xcb_intern_atom_reply(c, xcb.xcb_intern_atom(c, 0, len(name), name), None)[2]
        xcb.xcb_change_property(c, 0, window, atom, 6, 32, 1, ctypes.byref(u32(declared)))
    return c, window

def show(c, window, said):
    xcb.xcb_map_window(c, window)
    xcb.xcb_flush(c)
    if said:
        print(said, flush=True)

def hold(c):
    while xcb.xcb_wait_for_event(c):
        pass
    sys.exit(0)

mode = sys.argv[1]
if mode == 'receive':
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind('\0' + sys.argv[2])
    listener.listen()
    peer, _ = listener.accept()
    _, held, _, _ = socket.recv_fds(peer, 1, 1)
    time.sleep(600)
c, window = connect(sys.argv[2], int(sys.argv[3]) if mode == 'window' and len(sys.argv) > 3 else 0)
if mode == 'dup':
    second = os.dup(xcb.xcb_get_file_descriptor(c))
if mode == 'share':
    child = os.fork()
    show(c, window, child if child else None)
    hold(c)
if mode == 'send':
    for _ in range(1000):
        try:
            sender = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sender.connect('\0' + sys.argv[3])
            break
        except OSError:
            time.sleep(0.01)
    socket.send_fds(sender, [b'x'], [xcb.xcb_get_file_descriptor(c)])
show(c, window, os.getpid())
hold(c)
)");

/// A program under the number of a process that ended (clone3 set_tid), ended with the object.
class ProgramUnderNumber
{
public:
    ProgramUnderNumber(pid_t number, const QStringList& command) : m_pid(startUnderProcessIdentifier(number, command))
    {
    }
    ~ProgramUnderNumber()
    {
        if (!m_pid)
            return;
        ::kill(*m_pid, SIGKILL);
        ::waitpid(*m_pid, nullptr, 0);
    }
    ProgramUnderNumber(const ProgramUnderNumber&) = delete;
    ProgramUnderNumber& operator=(const ProgramUnderNumber&) = delete;

    bool isStarted() const { return m_pid.has_value(); }
    bool isAlive() const { return m_pid && ::waitpid(*m_pid, nullptr, WNOHANG) == 0; }
    /// The executable it runs now.
    QString executable() const
    {
        return m_pid ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(*m_pid)).canonicalFilePath() : QString();
    }

private:
    std::optional<pid_t> m_pid;
};

inline QString canonicalExecutable(const QString& name)
{
    return QFileInfo(QStandardPaths::findExecutable(name)).canonicalFilePath();
}

/// The process identifier a program printed first; 0 when it printed none in time.
inline qint32 printedProcess(QProcess& program)
{
    if (!program.canReadLine() && !program.waitForReadyRead(scaledMilliseconds(10000)))
        return 0;
    return program.readLine().trimmed().toInt();
}

} // namespace vesper::test
