def été(��):
    € = 1
    naïve2 = 2
