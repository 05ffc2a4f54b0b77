[playlist]
File1=/abs/x.mp3
Title1=X
file2=C:\x\a.mp3
NumberOfEntries=2
