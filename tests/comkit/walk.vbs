' Creates the registered test class, calls it by name and walks its collection with For Each.
Sub Fail(what)
    WScript.Echo "failed: " & what
    WScript.Quit 1
End Sub

Set o = CreateObject("ComkitTest.Object")
o.Name = "cam"
If o.Name <> "cam" Then Fail "Name reads back " & o.Name
If o.Join("a", 7) <> "a7" Then Fail "Join gives " & o.Join("a", 7)
If o.Join(1, "2") <> "12" Then Fail "Join converts its arguments"
If Not o.Ready Then Fail "Ready"

names = ""
For Each item In o.Items
    names = names & item.Name & ";"
Next
If names <> "a;b;c;" Then Fail "For Each gives " & names
If o.Items.Count <> 3 Then Fail "Count"
Set items = o.Items
If items(2).Name <> "b" Then Fail "Item by its default member"

On Error Resume Next
o.Fail
If Err.Number <> &H80070005 Then Fail "Fail raises " & Hex(Err.Number)
If Err.Description <> "refused on purpose" Then Fail "the description is " & Err.Description
On Error Goto 0
WScript.Echo "ok"
