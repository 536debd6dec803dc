@echo off
rem The game for a double-click: a prompt first, since the game shows none, and
rem the verdict kept on screen until a key is pressed, since the window closes
rem as the batch file ends. The game is run from this file's own folder, quoted
rem for a folder whose name has spaces, whatever the current directory is.
rem pause's own text is that of the system's language; this one is the game's.
echo Guess a digit from 0 to 9, then press Enter:
"%~dp0guess.exe"
echo Press any key to end.
pause >nul
rem pause fails when its input has ended, and a batch file ends with the error
rem level of its last command (1, under Wine 10's cmd): the launcher ends with
rem 0, as the game does.
exit /b 0
