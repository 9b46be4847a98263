object Form1: TForm1
  Caption = 'a'#13#10'b' +
    'c'
  BorderIcons = [biSystemMenu]
  object L: TLabel
    Font.Style = [fsBold]
  end
end
