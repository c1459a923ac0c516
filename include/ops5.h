/* ops5.h: the C interface of the OPS5 interpreter library.
 *
 * One header for programs that embed the interpreter and for extensions
 * that add external functions to it.  C linkage; usable from C, C++ and
 * the foreign-function interfaces of other languages (only ints, doubles,
 * pointers and opaque handles cross it).
 *
 * Contract, in short (docs/guide.md, "Extending and embedding", has it in
 * full):
 *
 * - Every call returns a status (OPS5_OK or one of the codes below) except
 *   the few that return a text or a count, as said at each.  No call ends
 *   the process.  After OPS5_ERROR_FATAL or OPS5_ERROR_MEMORY the
 *   interpreter is dead: every later call on it returns OPS5_ERROR_FATAL,
 *   and only ops5_destroy is useful.
 * - Strings passed in are copied before the call returns; strings handed
 *   out (argument atoms) belong to the interpreter and are valid until the
 *   external function returns.
 * - One interpreter is used by one thread at a time; different interpreters
 *   may run on different threads at once.  ops5_interrupt may be called
 *   from any thread or from a signal handler.
 * - Inside an external function, only the ops5_arg_*, ops5_result_*,
 *   ops5_error and ops5_call_name calls on its ops5_call, ops5_interrupt,
 *   and calls on other interpreters are allowed; other calls on the same
 *   interpreter return OPS5_ERROR_STATE.
 * - The same holds inside a console callback (ops5_read_fn, ops5_write_fn):
 *   it runs in the middle of its interpreter's work, so only
 *   ops5_interrupt and calls on other interpreters are allowed there;
 *   every other call on its own interpreter, ops5_destroy included,
 *   returns OPS5_ERROR_STATE.
 */
#ifndef OPS5_H
#define OPS5_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(__GNUC__)
#define OPS5_API __attribute__((visibility("default")))
#else
#define OPS5_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface.  The major number changes when a program
 * built against an earlier one could break (it is the shared library's
 * SONAME version); the minor number when calls are added. */
#define OPS5_VERSION_MAJOR 1
#define OPS5_VERSION_MINOR 1
#define OPS5_VERSION_PATCH 0

/* Status codes (plain ints, also to C++ and to foreign interfaces):
 *   OPS5_ERROR_FORM      a form was refused with a numbered error
 *   OPS5_ERROR_RUN       a run-time error stopped a firing
 *   OPS5_EXIT            the program executed exit
 *   OPS5_ERROR_FILE      a file or library could not be opened or loaded
 *   OPS5_ERROR_ARGUMENT  null, out of range, no such argument, another type
 *   OPS5_ERROR_LIMIT     a fixed limit: 126 results, 255-byte atoms
 *   OPS5_ERROR_STATE     not now: inside an external function or a console
 *                        callback of the same interpreter, or ops5_main
 *                        after other calls
 *   OPS5_ERROR_FATAL     a fatal limit or internal error: the handle is dead
 *   OPS5_ERROR_MEMORY    the system gave no memory: the handle is dead, since
 *                        the interpreter cannot go on from a change made in
 *                        part (ops5_create leaves no handle) */
#define OPS5_OK 0
#define OPS5_ERROR_FORM 1
#define OPS5_ERROR_RUN 2
#define OPS5_EXIT 3
#define OPS5_ERROR_FILE 4
#define OPS5_ERROR_ARGUMENT 5
#define OPS5_ERROR_LIMIT 6
#define OPS5_ERROR_STATE 7
#define OPS5_ERROR_FATAL 8
#define OPS5_ERROR_MEMORY 9

/* Flags of ops5_create: the command-line options and the console. */
#define OPS5_NO_HISTORY 1u /* /B: keep no firing history */
#define OPS5_NO_LISTING 2u /* /P: keep no left-hand sides for listings */
#define OPS5_TIMING 4u     /* /X: time each run */
/* The interpreter owns the process's terminal: during a run it polls the
 * keyboard of standard input and Ctrl-C stops the run.  And its signals:
 * SIGTERM, SIGHUP and SIGINT (outside a run) wait for the end of the
 * firing or form in progress, then the call writes out the interpreter's
 * files and ends the process by the signal; a second one ends it at once.
 * Without it the interpreter never touches the terminal nor a signal. */
#define OPS5_CONSOLE 8u

/* Streams of ops5_set_output and ops5_set_output_file: the console output
 * (write, listings, traces, run-time errors, until default sends them
 * elsewhere) and the error stream (numbered errors, warnings, fatal
 * messages). */
#define OPS5_OUTPUT 1
#define OPS5_ERRORS 2

/* Types of external-function arguments (ops5_arg_type). */
#define OPS5_NONE 0
#define OPS5_ATOM 1
#define OPS5_INTEGER 2
#define OPS5_FLOAT 3

typedef struct ops5_interp ops5_interp;     /* one interpreter */
typedef struct ops5_call ops5_call;         /* one call of a function */
typedef struct ops5_registry ops5_registry; /* an extension's registration */

/* An external function.  It reads its arguments and appends its results
 * through `call`; returns OPS5_OK, or the status of ops5_error after
 * reporting a run-time error.  Any other status stops the firing with the
 * run-time error "funcao externa falhou: NAME". */
typedef int (*ops5_function)(ops5_call* call, void* data);

/* Console callbacks.  read: up to `size` bytes into `buf`; the count, 0 at
 * the end of the input, -1 on an error.  write: all `size` bytes; 0, or -1
 * on an error (the interpreter reports a failed write). */
typedef long (*ops5_read_fn)(void* data, char* buf, size_t size);
typedef int (*ops5_write_fn)(void* data, const char* text, size_t size);

/* "1.1.0": the library's version (not a status). */
OPS5_API const char* ops5_version(void);
/* "OPS5_OK", "OPS5_ERROR_FORM", ...: the name of a status (not a status). */
OPS5_API const char* ops5_status_name(int status);

/* A new interpreter in *out (null on failure).  symtab_size is /T: the
 * symbol table's initial size (it grows with no limit but memory), any
 * positive number, or 0 for the default 2000; flags
 * are OPS5_NO_HISTORY, OPS5_NO_LISTING, OPS5_TIMING, OPS5_CONSOLE.  Its
 * console is standard input, output and error until set otherwise. */
OPS5_API int ops5_create(ops5_interp** out, int32_t symtab_size,
                         unsigned flags);
/* Closes the interpreter's files, runs the extensions' cleanups, unloads
 * its libraries, frees it.  Null is allowed. */
OPS5_API int ops5_destroy(ops5_interp* in);

/* The console.  A FILE* stays the caller's (never closed); a null FILE*
 * or callback means an empty input, or output thrown away.  Callbacks get
 * buffered text, line by line: all of it has been handed over by the time
 * the call that wrote it returns. */
OPS5_API int ops5_set_input_file(ops5_interp* in, FILE* file);
OPS5_API int ops5_set_input(ops5_interp* in, ops5_read_fn fn, void* data);
OPS5_API int ops5_set_output_file(ops5_interp* in, int stream, FILE* file);
OPS5_API int ops5_set_output(ops5_interp* in, int stream, ops5_write_fn fn,
                             void* data);

/* Reads the forms of a source file, as one named on the command line:
 * OPS5_ERROR_FILE (and error 30) when it cannot be opened. */
OPS5_API int ops5_load(ops5_interp* in, const char* path);
/* Reads the top-level forms of a text, as if typed at the console but
 * without prompts.  Numbered errors give OPS5_ERROR_FORM; a run-time error
 * OPS5_ERROR_RUN; exit stops the reading with OPS5_EXIT (the interpreter
 * keeps its state and can be used again). */
OPS5_API int ops5_eval(ops5_interp* in, const char* text);
/* (run count), or (run) when count is negative; (step). */
OPS5_API int ops5_run(ops5_interp* in, int32_t count);
OPS5_API int ops5_step(ops5_interp* in);
/* What the last ops5_load, ops5_eval, ops5_run or ops5_step did: the
 * firings it made, whether a halt (or return) action ended its last run,
 * whether a run-time error was reported.  Any pointer may be null. */
OPS5_API int ops5_last_run(const ops5_interp* in, int32_t* fired, int* halted,
                           int* run_error);
/* Runs the ops5 command on this interpreter, as the executable does: the
 * command-line arguments (after the program's name: --batch, /T, /B, /P,
 * /X, --, source files; they replace ops5_create's), then the console
 * until exit or its end, with prompts unless --batch.  *exit_status gets
 * the command's exit status (2 for an argument beginning with '-' that is
 * no option).  None of the argc entries may be null (OPS5_ERROR_ARGUMENT,
 * and nothing is done).
 * Only on an interpreter that has read nothing yet; it is ended afterwards
 * (every later call but ops5_destroy returns OPS5_ERROR_FATAL). */
OPS5_API int ops5_main(ops5_interp* in, int argc, const char* const* argv,
                       int* exit_status);
/* Asks the run in progress to stop after its current firing (the next run
 * of the same call, when none is in progress).  Any thread; async-signal
 * safe.  The request is dropped at the start of the next call that reads
 * forms or runs. */
OPS5_API int ops5_interrupt(ops5_interp* in);

/* Writes the JSON trace, as --trace-json does: one JSON object per line
 * for every later firing, working-memory change, halt, error and clear,
 * to the file at `path` (created, or emptied), in place of any trace
 * before; a null path ends the trace.  Every call returns with the events
 * it made written.  OPS5_ERROR_FILE (and a message on the error stream)
 * when the file cannot be created. */
OPS5_API int ops5_trace_json(ops5_interp* in, const char* path);

/* Adds an external function, or replaces the one of that name.  It enters
 * the program's function table as the command line's extensions do: at
 * the first `external` form and at every image read (at once when that
 * has already happened).  data is passed to every call.  The name is one
 * a program can write (quoted as |f(x)| when it holds blanks or
 * parentheses): 1 to 255 bytes (OPS5_ERROR_LIMIT beyond), none of them a
 * newline, ';' or the byte 255, and not both '"' and '|'
 * (OPS5_ERROR_ARGUMENT). */
OPS5_API int ops5_register(ops5_interp* in, const char* name, ops5_function fn,
                           void* data);
/* Loads a shared library with dlopen and calls its entry point
 *   int ops5_extension_init(ops5_registry* registry);
 * which registers its functions and returns OPS5_OK.  A name without '/'
 * is searched as dlopen does (never in the current folder: name a file
 * there ./x.so).  A file named with a '/' must be a regular file holding
 * a whole shared library of this machine: that is checked before the
 * loader is given it (a FIFO, a folder or a truncated library is
 * refused).  A failure is written on the error stream and gives
 * OPS5_ERROR_FILE. */
OPS5_API int ops5_load_extension(ops5_interp* in, const char* path);
#define OPS5_EXTENSION_INIT "ops5_extension_init"
typedef int (*ops5_extension_init_fn)(ops5_registry* registry);
/* The entry point an extension defines (declared here so that its
 * definition is checked against it and exported). */
OPS5_API int ops5_extension_init(ops5_registry* registry);

/* Only inside ops5_extension_init: ops5_register for the interpreter that
 * loads the extension, and a cleanup run (last registered first) when it
 * is destroyed, before the library is unloaded: the place to free what
 * data points to. */
OPS5_API int ops5_registry_add(ops5_registry* registry, const char* name,
                               ops5_function fn, void* data);
OPS5_API int ops5_registry_cleanup(ops5_registry* registry,
                                   void (*fn)(void* data), void* data);

/* Inside an external function: its arguments, in order (a vector argument
 * gives its elements).  ops5_arg_count returns the count; ops5_arg_type the
 * type of argument i, OPS5_NONE when there is none.  ops5_arg_float takes
 * an integer too; the others fail with OPS5_ERROR_ARGUMENT on another type
 * or a missing argument. */
OPS5_API int ops5_arg_count(const ops5_call* call);
OPS5_API int ops5_arg_type(const ops5_call* call, int i);
OPS5_API int ops5_arg_atom(const ops5_call* call, int i, const char** text);
OPS5_API int ops5_arg_integer(const ops5_call* call, int i, int32_t* value);
OPS5_API int ops5_arg_float(const ops5_call* call, int i, double* value);
/* The name the function was called by (not a status). */
OPS5_API const char* ops5_call_name(const ops5_call* call);
/* Appends a result: the results, in order, are the term's value (a vector
 * when there are several or none).  Atoms are 0 to 255 bytes; floats are
 * kept in single precision and must be finite; at most 126 results. */
OPS5_API int ops5_result_atom(ops5_call* call, const char* text);
OPS5_API int ops5_result_integer(ops5_call* call, int32_t value);
OPS5_API int ops5_result_float(ops5_call* call, double value);
/* Reports the run-time error "*** erro de execucao: MESSAGE", which stops
 * the firing (or fails the top-level call) as any other run-time error
 * does; returns OPS5_ERROR_RUN for the function to return. */
OPS5_API int ops5_error(ops5_call* call, const char* message);

/* Working memory and the conflict set without text.
 *
 * Elements are known by their time tags.  A walk takes the tags first,
 * then reads each element by its tag, so walks may nest and the host may
 * make and remove elements between two reads (a tag no longer live gives
 * OPS5_ERROR_ARGUMENT).  Atom texts handed out belong to the interpreter:
 * they stay valid until it reads forms again (a clear frees them) or is
 * destroyed. */

/* The time tags of the live elements, oldest first: the first `capacity`
 * of them into tags (null when capacity is 0), and their number into
 * *count. */
OPS5_API int ops5_wm_tags(ops5_interp* in, int32_t* tags, size_t capacity,
                          size_t* count);
/* The element of that time tag: *fields gets its number of fields (at
 * positions 0 to fields - 1; position 0 holds its class), *attributes the
 * number of attributes of its class (0 when the class was not declared).
 * Either pointer may be null. */
OPS5_API int ops5_wme_size(ops5_interp* in, int32_t tag, int* fields,
                           int* attributes);
/* Attribute i of the element's class, in the order of their positions:
 * its name, its position, whether it is a vector attribute, and the last
 * position its values take (the position itself for a scalar; for a
 * vector, up to the element's last field or the next attribute's
 * position, so below the position when the vector is empty).  Any pointer
 * may be null. */
OPS5_API int ops5_wme_attribute(ops5_interp* in, int32_t tag, int i,
                                const char** name, int* position, int* vector,
                                int* last);
/* The value at a position, 0 to 125 (nil beyond the element's fields): its
 * type, OPS5_ATOM, OPS5_INTEGER or OPS5_FLOAT, into *type, and the value
 * into *atom, *integer or *number (which gets an integer too).  Any
 * pointer may be null. */
OPS5_API int ops5_wme_value(ops5_interp* in, int32_t tag, int position,
                            int* type, const char** atom, int32_t* integer,
                            double* number);

/* Makes an element as the top-level make does (traces, the conflict set,
 * the numbered errors) and puts its time tag into *tag (null allowed).
 * The class is an atom; then `count` values: value i is of types[i],
 * OPS5_ATOM (the text atoms[i], 0 to 255 bytes), OPS5_INTEGER or
 * OPS5_FLOAT (numbers[i]: an integer within 32 bits; a finite float in
 * single precision), for the declared attribute attributes[i], or, when
 * that is null, for the field after the highest one given so far (a
 * vector's further values).  Refused with the error make reports
 * (OPS5_ERROR_FORM): before the first production, for an attribute not
 * declared, beyond the last field.  Nothing is made on any failure. */
OPS5_API int ops5_make(ops5_interp* in, const char* cls, int count,
                       const char* const* attributes, const int* types,
                       const char* const* atoms, const double* numbers,
                       int32_t* tag);
/* Removes the live element of that time tag as the top-level remove does;
 * OPS5_ERROR_ARGUMENT when there is none. */
OPS5_API int ops5_remove(ops5_interp* in, int32_t tag);

/* A copy of the conflict set, the host's until ops5_cs_free: its members
 * in the order they would fire. */
typedef struct ops5_cs ops5_cs;
OPS5_API int ops5_cs_copy(ops5_interp* in, ops5_cs** out);
/* The number of members of a copy (not a status; 0 for null). */
OPS5_API int ops5_cs_size(const ops5_cs* cs);
/* Member i: its production's name, and the time tags of the elements that
 * match its condition elements (negated ones have none), in their order:
 * *count of them at *tags, valid while the copy lives. */
OPS5_API int ops5_cs_member(const ops5_cs* cs, int i, const char** production,
                            const int32_t** tags, int* count);
OPS5_API int ops5_cs_free(ops5_cs* cs);

/* The first error the last ops5_load, ops5_eval, ops5_run, ops5_step,
 * ops5_make or ops5_remove reported: its number (0 for a run-time error,
 * a failed write or a fatal message) into *number, and its line as
 * written, without the end of line, into *line ("" and 0 when there was
 * none), valid until the next such call.  Either pointer may be null. */
OPS5_API int ops5_last_error(const ops5_interp* in, int* number,
                             const char** line);

#ifdef __cplusplus
}
#endif

#endif /* OPS5_H */
