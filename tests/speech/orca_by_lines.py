"""Runs Orca as /usr/bin/orca does, its debug file written a line at a
time: Orca opens it block-buffered, so that the last things it said are
still in its buffer while the test waits to read them, and lost if it is
stopped.
    python3 orca_by_lines.py --debug-file=FILE [ORCA'S OPTIONS...]"""
import builtins
import runpy
import shutil
import sys

debug_file = next(arg.split('=', 1)[1] for arg in sys.argv[1:] if arg.startswith('--debug-file='))
opened = builtins.open


def open_lines(file, mode='r', *args, **kwargs):
    if file == debug_file and 'w' in mode:
        kwargs['buffering'] = 1
    return opened(file, mode, *args, **kwargs)


builtins.open = open_lines
sys.argv = ['orca', *sys.argv[1:]]
runpy.run_path(shutil.which('orca'), run_name='__main__')
