[playlist]
File1=a.mp3
Title1=One
Length1=3
NumberOfEntries=1
